// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console's main view: the heading bar "Online visitors of your website" with the
// search box, the filter selector and its "+", the visitors tree, the collapsible
// actions panel at its right and the details panel below. The main window embeds one;
// the pane takes the update reader's calls from the engine's dispatcher itself
// (UpdateSessionsTree after every merge, FillSessionFields when the current session
// leaves, RefreshTick every half second) and the window calls updatefilters after every
// poll. What the operator asks for (accept, chat window, invite, push, a new filter)
// leaves through the signals.
#include "exchange/readerdispatcher.h"
#include "exchange/visitorstick.h"

#include <QStringList>
#include <QWidget>
#include <string>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSplitter;
class QToolButton;
class TFilterList;
class TSessionActionsPanel;
class TSessionDetailsPanel;
class TSessionList;
class TSettings;
class TVisitorsView;
struct TConsoleState;

class TVisitorsPane : public QWidget, public TSessionViewListener
{
    Q_OBJECT
public:
    // All three outlive the pane.
    TVisitorsPane(TSessionList &sessions, TConsoleState &state, TSettings &settings,
                  QWidget *parent = nullptr);
    ~TVisitorsPane() override;

    // Takes the update reader's view calls from the dispatcher until the pane goes; the
    // dispatcher must outlive it.
    void SubscribeTo(TReaderDispatcher &dispatcher);

    TVisitorsView &View() const { return *m_view; }
    TSessionDetailsPanel &Details() const { return *m_details; }
    TSessionActionsPanel &Actions() const { return *m_actions; }
    QComboBox *FilterCombo() const { return m_filterCombo; }
    QLineEdit *SearchBox() const { return m_search; }
    // The window's filter list (owned by the window; null: only "All visitors").
    void SetFilterList(TFilterList *filters) { m_filters = filters; }

    // After every merge: sorts the list and rebuilds the tree.
    void UpdateSessionsTree() override;
    // Rebuilds the tree with the mask (and the search box's text).
    void CreateVST(const std::string &mask);
    // The current session changed or left: the details and the actions follow it.
    void FillSessionFields() override;
    // The half-second tick: blink phase, clocks, automatic invitations, visible rows repainted.
    void InvalidateTreesTimer();
    void RefreshTick() override { InvalidateTreesTimer(); }
    // Refills the filter selector with the counts over the session list.
    void updatefilters();
    // The operator chose entry k of the filter selector.
    void FilterComboClick(int entry);
    int GetFilteredSessionsCount() const;
    // The settings were applied: sort glyph, hints, the invitation text.
    void ApplySettings();

    bool ActionPanelVisible() const;
    void SetActionPanelVisible(bool visible);
    // Escape: clears a search in progress; false when there was none (the window then
    // hides as usual).
    bool HandleEscape();

    int BlinkPhase() const { return m_ticker.BlinkPhase(); }

Q_SIGNALS:
    // Sessions the console invites by itself, each once.
    void InviteListRequested(const QStringList &sessionIds);
    void AcceptDialogRequested(const QString &sessionId);
    void ChatWindowRequested(const QString &sessionId);
    void PushRequested(const QString &sessionId, const QString &url);
    void InviteRequested(const QString &sessionId, const QString &text);
    void AcceptRequested(const QString &sessionId);
    void AddFilterRequested();
    // The operator hid or showed the actions panel (the window narrows or widens by
    // 409 pixels when ShrinkWindowOnActionsHiding is set).
    void ActionPanelVisibilityChanged(bool visible);
    void Message(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QFrame *CreateHeadingBar();
    void FormResize();
    void SplitterMoved();
    void RefreshPanels();

    TSessionList &m_sessions;
    TConsoleState &m_state;
    TSettings &m_settings;
    TVisitorsTicker m_ticker;
    TReaderDispatcher *m_dispatcher = nullptr;
    TFilterList *m_filters = nullptr;

    QFrame *m_heading = nullptr;
    QHBoxLayout *m_headingLayout = nullptr;
    QLineEdit *m_search = nullptr;
    QComboBox *m_filterCombo = nullptr;
    QToolButton *m_addFilter = nullptr;
    QToolButton *m_actionsToggle = nullptr;
    QSplitter *m_splitter = nullptr;
    TVisitorsView *m_view = nullptr;
    TSessionActionsPanel *m_actions = nullptr;
    TSessionDetailsPanel *m_details = nullptr;
    bool m_actionPanelVisible = true;
};
