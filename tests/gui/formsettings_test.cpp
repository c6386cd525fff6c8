// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/formsettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <map>

namespace {

// The ini calls the placement keeper makes, over a map.
struct FakeIni
{
    // Every lookup goes by key alone and ignores the section name, so all sections share one map;
    // a missing key gives the caller's default.
    std::map<std::string, int> values;
    int ReadInteger(const std::string &, const std::string &key, int def) const
    {
        const auto it = values.find(key);
        return it == values.end() ? def : it->second;
    }
    // Booleans are kept as 1 or 0 through ReadInteger, so any nonzero stored value reads as true.
    bool ReadBool(const std::string &s, const std::string &key, bool def) const
    {
        return ReadInteger(s, key, def ? 1 : 0) != 0;
    }
    void WriteInteger(const std::string &, const std::string &key, int v) { values[key] = v; }
    void WriteBool(const std::string &s, const std::string &key, bool v) { WriteInteger(s, key, v ? 1 : 0); }
};

// The keeper reaches the panel flag through this Qt property: clearing panel before storing writes
// ActionPanelVisible 0, and restoring clears it on a fresh window. Q_OBJECT is why the moc output
// is included at the end of the file.
class PanelWindow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool ActionPanelVisible READ ActionPanelVisible WRITE SetActionPanelVisible)
public:
    bool ActionPanelVisible() const { return panel; }
    void SetActionPanelVisible(bool on) { panel = on; }
    bool panel = true;
};

} // namespace

// With an empty ini the defaults keep a 20 pixel margin inside the primary screen's available
// area; a 1920x1040 work area, for example, gives width 1880 and height 1000.
TEST(FormSettings, MissingSectionGivesDefaults)
{
    FakeIni ini;
    TFormSettings keeper(nullptr);
    keeper.LoadFormParameters(&ini, "MainFormFull");
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(keeper.Left(), 20);
    EXPECT_EQ(keeper.Top(), 20);
    EXPECT_EQ(keeper.Width(), work.width() - 40);
    EXPECT_EQ(keeper.Height(), work.height() - 40);
    EXPECT_TRUE(keeper.ActionPanelVisible());
    EXPECT_EQ(keeper.WindowState(), 0);

    // Inactive or without a window: nothing is stored or restored.
    keeper.StoreFormParameters();
    // The keeper has no window and SetActive was never called, so the defaults read above must
    // survive both calls.
    keeper.RestoreFormParameters();
    EXPECT_EQ(keeper.Left(), 20);
}

TEST(FormSettings, MaximiseMinimiseAndRestoreKeepTheNormalPlacement)
{
    PanelWindow window;
    window.setGeometry(100, 120, 640, 480);
    window.show();
    TFormSettings keeper(&window);
    keeper.SetActive(true);

    window.showMaximized();
    // The window is maximised, yet the stored rectangle must be its normal one, 100,120 640x480,
    // not the maximised size.
    keeper.StoreFormPlacement();
    keeper.StoreFormState();
    EXPECT_EQ(keeper.WindowState(), TFormSettings::Maximized);
    EXPECT_EQ(QRect(keeper.Left(), keeper.Top(), keeper.Width(), keeper.Height()), QRect(100, 120, 640, 480));

    // Minimising keeps the state it had before.
    keeper.StoreFormStateFrom(Qt::WindowMinimized);
    EXPECT_EQ(keeper.WindowState(), TFormSettings::Maximized);

    window.panel = false;
    FakeIni ini;
    keeper.StoreFormParameters();
    keeper.SaveFormParameters(&ini, "MainFormFull");
    EXPECT_EQ(ini.values["Left"], 100);
    EXPECT_EQ(ini.values["Width"], 640);
    // The Maximized state checked above is written to the ini as 2.
    EXPECT_EQ(ini.values["WindowState"], 2);
    EXPECT_EQ(ini.values["ActionPanelVisible"], 0);

    // The next start: a fresh window opens maximised and restores to the old rectangle.
    PanelWindow next;
    TFormSettings reopened(&next);
    reopened.LoadFormParameters(&ini, "MainFormFull");
    reopened.SetActive(true);
    reopened.RestoreFormParameters();
    EXPECT_TRUE(next.windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(next.panel);
    // Restoring only sets the maximised state and the panel flag; it must not show the window,
    // which the test does itself before going back to normal.
    EXPECT_FALSE(next.isVisible());
    next.show();
    next.showNormal();
    EXPECT_EQ(next.geometry(), QRect(100, 120, 640, 480));
}

TEST(FormSettings, NarrowingAMaximisedWindowNarrowsItsNormalWidth)
{
    PanelWindow window;
    window.setGeometry(50, 50, 900, 500);
    window.show();
    TFormSettings keeper(&window);
    keeper.SetActive(true);

    // The window is in its normal state, so the change applies at once: 900 - 409 = 491.
    keeper.UpdateFormNormalWidthBy(-409);
    EXPECT_EQ(window.width(), 491);
    keeper.StoreFormPlacement(); // as every resize of the window does

    window.showMaximized();
    // While maximised the window keeps its size; the normal width 491 + 409 = 900 is recorded by
    // StoreFormPlacement and only reaches the window through ApplyPendingNormalWidth after
    // showNormal.
    keeper.UpdateFormNormalWidthBy(409);
    keeper.StoreFormPlacement(); // a resize while maximised keeps the new width
    EXPECT_EQ(keeper.Width(), 900);
    window.showNormal();
    keeper.ApplyPendingNormalWidth();
    EXPECT_EQ(window.width(), 900);
}

#include "formsettings_test.moc"
