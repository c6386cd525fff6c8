// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the main window's placement: its normal rectangle, its state (normal or
// maximised; never minimised) and whether its actions panel is shown. It follows the
// window while it runs and reads and writes one section of the settings file.
//
// The actions panel flag is the window's property "ActionPanelVisible" (a bool); a
// window without that property leaves the flag as it is.
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <string>

class TFormSettings
{
public:
    enum State { Normal = 0, Minimized = 1, Maximized = 2 };

    explicit TFormSettings(QWidget *window);

    // Takes state, rectangle and the panel flag from the window; without a window the
    // numbers become 0 and the flag true.
    void Init();
    void SetActive(bool active) { m_active = active; }
    bool IsActive() const { return m_active; }

    // Reads / writes Left, Top, Width, Height, ActionPanelVisible, WindowState. The ini
    // object offers ReadInteger/ReadBool/WriteInteger/WriteBool(section, key, value);
    // nothing happens without one.
    template <class Ini> void LoadFormParameters(Ini *ini, const std::string &section);
    template <class Ini> void SaveFormParameters(Ini *ini, const std::string &section) const;

    void StoreFormParameters();
    void StoreFormPlacement();
    void StoreFormState();
    // The state the window had before a change of state; a minimised state is not kept.
    void StoreFormStateFrom(Qt::WindowStates states);
    void StoreFormProperties();

    void RestoreFormParameters();
    void RestoreFormPlacement();
    void RestoreFormProperties();
    void RestoreFormState();

    void SetWindowState(int state) { m_windowState = state; }
    // Widens (or narrows) the window's normal width; on a maximised window the change
    // waits until it is restored.
    void UpdateFormNormalWidthBy(int delta);
    // Called when the window leaves the maximised state: applies a pending width change.
    void ApplyPendingNormalWidth();

    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int WindowState() const { return m_windowState; }
    bool ActionPanelVisible() const { return m_actionPanelVisible; }

    // The defaults of a missing section: 20 pixels from the top left of the work area,
    // 40 pixels smaller than it.
    static QRect DefaultPlacement();

private:
    bool Usable() const { return m_active && m_window; }
    static int StateOf(Qt::WindowStates states);

    bool m_active = false;
    QPointer<QWidget> m_window;
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    int m_windowState = Normal;
    bool m_actionPanelVisible = true;
    bool m_pendingWidth = false;
};

template <class Ini> void TFormSettings::LoadFormParameters(Ini *ini, const std::string &section)
{
    if (!ini)
        return;
    const QRect def = DefaultPlacement();
    m_left = ini->ReadInteger(section, "Left", def.left());
    m_top = ini->ReadInteger(section, "Top", def.top());
    m_width = ini->ReadInteger(section, "Width", def.width());
    m_height = ini->ReadInteger(section, "Height", def.height());
    m_actionPanelVisible = ini->ReadBool(section, "ActionPanelVisible", true);
    m_windowState = ini->ReadInteger(section, "WindowState", Normal);
}

template <class Ini> void TFormSettings::SaveFormParameters(Ini *ini, const std::string &section) const
{
    if (!ini)
        return;
    ini->WriteInteger(section, "Left", m_left);
    ini->WriteInteger(section, "Top", m_top);
    ini->WriteInteger(section, "Width", m_width);
    ini->WriteInteger(section, "Height", m_height);
    ini->WriteBool(section, "ActionPanelVisible", m_actionPanelVisible);
    ini->WriteInteger(section, "WindowState", m_windowState);
}
