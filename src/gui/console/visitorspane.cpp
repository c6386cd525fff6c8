// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/visitorspane.h"

#include "exchange/consolestate.h"
#include "exchange/visitorsrows.h"
#include "gui/console/sessiondetails.h"
#include "gui/console/visitorsmodel.h"
#include "gui/console/visitorsview.h"
#include "model/sessions.h"
#include "storage/filterclass.h"
#include "storage/settings.h"
#include "util/codepage.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The actions panel is either hidden or this wide.
constexpr int kActionsWidth = 410;
// Fixed sizes in pixels: the heading bar's height and the filter selector's width.
constexpr int kHeadingHeight = 33;
constexpr int kFilterComboWidth = 201;
// The mask that FilterComboClick sets for the selector's first entry. It is the same text the
// model uses as its mask before any build.
const char *const kAllVisitorsMask = "*";

// The splitter's handle carries the button that hides and shows the actions panel.
class TActionsHandle : public QSplitterHandle
{
public:
    // The button is 10 pixels wide, the same as the handle width set in the pane's constructor, so
    // it fills the handle across. Its 48 pixels of height are centred by resizeEvent.
    TActionsHandle(Qt::Orientation orientation, QSplitter *parent) : QSplitterHandle(orientation, parent)
    {
        Button = new QToolButton(this);
        Button->setObjectName(QStringLiteral("ActionsToggle"));
        Button->setAutoRaise(true);
        Button->setFixedSize(10, 48);
        Button->setToolTip(QStringLiteral("Hide or show the actions (F9)"));
    }
    QToolButton *Button;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QSplitterHandle::resizeEvent(event);
        // Runs after the base handler, so width() and height() are already the new ones. Example:
        // a handle 10 by 600 puts the button at (0, 276).
        Button->move((width() - Button->width()) / 2, (height() - Button->height()) / 2);
    }
};

// QSplitter asks createHandle for a handle each time a widget is added, so Handle ends up as the
// last one made. After the tree and the actions panel are added, that is the handle between them.
class TActionsSplitter : public QSplitter
{
public:
    using QSplitter::QSplitter;
    TActionsHandle *Handle = nullptr;

protected:
    QSplitterHandle *createHandle() override
    {
        Handle = new TActionsHandle(orientation(), this);
        return Handle;
    }
};

} // namespace

TVisitorsPane::TVisitorsPane(TSessionList &sessions, TConsoleState &state, TSettings &settings,
                             QWidget *parent)
    : QWidget(parent), m_sessions(sessions), m_state(state), m_settings(settings),
      m_ticker(sessions, state, settings)
{
    // The heading bar is created first. It creates m_search, which the Ctrl+F shortcut below uses.
    setObjectName(QStringLiteral("VisitorsPane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(CreateHeadingBar());

    // The typed pointer is kept so its Handle can be reached below; m_splitter only knows it as a
    // QSplitter.
    auto *splitter = new TActionsSplitter(Qt::Horizontal, this);
    m_splitter = splitter;
    m_splitter->setObjectName(QStringLiteral("ActionsSplitter"));
    m_splitter->setHandleWidth(10);
    m_view = new TVisitorsView(sessions, state, settings, m_splitter);
    m_actions = new TSessionActionsPanel(m_splitter);
    m_splitter->addWidget(m_view);
    m_splitter->addWidget(m_actions);
    m_splitter->setStretchFactor(0, 1);
    // Stretch 0 keeps the actions panel at its width when the pane grows or shrinks, and the tree
    // takes the change. The tree may not collapse, but the actions panel may be dragged to 0.
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setCollapsible(0, false);
    m_splitter->setSizes({600, kActionsWidth});
    column->addWidget(m_splitter, 1);
    m_details = new TSessionDetailsPanel(this);
    column->addWidget(m_details);

    // Handle is set only once a widget was added, which happened just above. The check still
    // guards the arrow set-up.
    if (splitter->Handle) {
        splitter->Handle->Button->setArrowType(Qt::RightArrow);
        // A click toggles the panel the same way F9 does, and reports the new state to the window.
        connect(splitter->Handle->Button, &QToolButton::clicked, this, [this] {
            SetActionPanelVisible(!m_actionPanelVisible);
            Q_EMIT ActionPanelVisibilityChanged(m_actionPanelVisible);
        });
    }
    // A resize of the tree moves the heading's "+" along with it (see eventFilter and FormResize).
    m_view->installEventFilter(this);
    connect(m_splitter, &QSplitter::splitterMoved, this, &TVisitorsPane::SplitterMoved);

    // Whenever the view picks a current session, the details and actions panels are refilled from
    // it.
    connect(m_view, &TVisitorsView::CurrentSessionChanged, this, &TVisitorsPane::RefreshPanels);
    connect(m_view, &TVisitorsView::AcceptDialogRequested, this, &TVisitorsPane::AcceptDialogRequested);
    connect(m_view, &TVisitorsView::ChatWindowRequested, this, &TVisitorsPane::ChatWindowRequested);
    connect(m_view, &TVisitorsView::Message, this, &TVisitorsPane::Message);
    connect(m_actions, &TSessionActionsPanel::PushRequested, this, &TVisitorsPane::PushRequested);
    connect(m_actions, &TSessionActionsPanel::InviteRequested, this, &TVisitorsPane::InviteRequested);
    connect(m_actions, &TSessionActionsPanel::AcceptRequested, this, &TVisitorsPane::AcceptRequested);

    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
    });
    auto *toggle = new QShortcut(QKeySequence(Qt::Key_F9), this);
    connect(toggle, &QShortcut::activated, this, [this] {
        SetActionPanelVisible(!m_actionPanelVisible);
        Q_EMIT ActionPanelVisibilityChanged(m_actionPanelVisible);
    });
    // Settings come first so the view's sort glyph and hints are in place. updatefilters then
    // fills the selector with only "All visitors", since no filter list has been set yet.
    // RefreshPanels shows the current session, or none.
    ApplySettings();
    updatefilters();
    RefreshPanels();
}

TVisitorsPane::~TVisitorsPane()
{
    // Leaving the dispatcher here stops it from calling a pane that no longer exists.
    if (m_dispatcher)
        m_dispatcher->Unsubscribe(static_cast<TSessionViewListener &>(*this));
}

void TVisitorsPane::SubscribeTo(TReaderDispatcher &dispatcher)
{
    // Subscribing again leaves the previous dispatcher first, so the pane is only ever on one.
    // Calling this twice with the same dispatcher also leaves a single subscription.
    if (m_dispatcher)
        m_dispatcher->Unsubscribe(static_cast<TSessionViewListener &>(*this));
    m_dispatcher = &dispatcher;
    dispatcher.Subscribe(static_cast<TSessionViewListener &>(*this));
}

QFrame *TVisitorsPane::CreateHeadingBar()
{
    m_heading = new QFrame(this);
    m_heading->setObjectName(QStringLiteral("TableName"));
    m_heading->setFixedHeight(kHeadingHeight);
    m_heading->setAutoFillBackground(true);
    // The bar's background is the palette's Dark colour, under white bold text.
    QPalette shadow = m_heading->palette();
    shadow.setColor(QPalette::Window, shadow.color(QPalette::Dark));
    m_heading->setPalette(shadow);

    m_headingLayout = new QHBoxLayout(m_heading);
    // The right margin is 0 here; FormResize sets it once sizes are known.
    m_headingLayout->setContentsMargins(8, 0, 0, 0);
    m_headingLayout->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("Online visitors of your website"), m_heading);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    QPalette white = title->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(white);
    m_headingLayout->addWidget(title);
    m_headingLayout->addStretch(1);

    m_search = new QLineEdit(m_heading);
    m_search->setObjectName(QStringLiteral("SearchBox"));
    m_search->setPlaceholderText(QStringLiteral("Find visitor (Ctrl+F)"));
    m_search->setToolTip(
        QStringLiteral("Shows the visitors whose address, country, referrer, search words or "
                       "pages contain the text (Ctrl+F; Escape clears it)"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(180);
    m_search->installEventFilter(this);
    // Each edit rebuilds the tree with the active mask. CreateVST reads the box's text itself, so
    // clearing the box rebuilds too.
    connect(m_search, &QLineEdit::textChanged, this, [this] { CreateVST(m_state.ActiveFilterMask); });
    m_headingLayout->addWidget(m_search);
    m_headingLayout->addSpacing(5);

    m_filterCombo = new QComboBox(m_heading);
    m_filterCombo->setObjectName(QStringLiteral("FilterCombo"));
    m_filterCombo->setFixedWidth(kFilterComboWidth);
    connect(m_filterCombo, &QComboBox::activated, this, &TVisitorsPane::FilterComboClick);
    m_headingLayout->addWidget(m_filterCombo);
    m_headingLayout->addSpacing(5);

    m_addFilter = new QToolButton(m_heading);
    m_addFilter->setObjectName(QStringLiteral("AddFilter"));
    m_addFilter->setText(QStringLiteral("+"));
    m_addFilter->setFixedSize(20, 20);
    m_addFilter->setToolTip(QStringLiteral("Add a filter"));
    connect(m_addFilter, &QToolButton::clicked, this, &TVisitorsPane::AddFilterRequested);
    m_headingLayout->addWidget(m_addFilter);
    return m_heading;
}

void TVisitorsPane::ApplySettings()
{
    m_view->ApplySettings();
    // The invitation text is stored in the code page and is shown trimmed of spaces at both ends.
    m_actions->SetRequestText(FromCodePage(m_settings.RequestText).trimmed());
}

void TVisitorsPane::UpdateSessionsTree()
{
    m_view->UpdateSessionsTree();
}

void TVisitorsPane::CreateVST(const std::string &mask)
{
    // The search text is converted to the code page before it reaches the model, which compares it
    // with the session texts.
    m_view->CreateVST(mask, ToCodePage(m_search->text()));
}

void TVisitorsPane::FillSessionFields()
{
    RefreshPanels();
}

void TVisitorsPane::RefreshPanels()
{
    // The session is null when there is no current id or the id is no longer in the list. Both
    // panels accept null.
    const TSession *session =
        m_state.CurrentSessionId ? m_sessions.GetSessionById(*m_state.CurrentSessionId) : nullptr;
    m_details->FillSessionFields(session, m_state.ServerTimeOffset);
    m_actions->EnableActions(session);
}

void TVisitorsPane::InvalidateTreesTimer()
{
    const std::vector<std::string> invitations = m_ticker.InvalidateTreesTimer();
    // The blink phase is handed to the model before the repaint, so the marks are painted in the
    // new phase.
    m_view->Model().SetBlinkPhase(m_ticker.BlinkPhase());
    if (!invitations.empty()) {
        QStringList ids;
        ids.reserve(static_cast<qsizetype>(invitations.size()));
        for (const std::string &id : invitations)
            ids.append(FromCodePage(id));
        // The ids are converted from the code page and sent in one signal for the window to
        // invite.
        Q_EMIT InviteListRequested(ids);
    }
    // Phase 0 is taken as the tick on which a second has passed, so the time cells are repainted
    // only then.
    m_view->RepaintRows(m_ticker.BlinkPhase() == 0);
}

void TVisitorsPane::updatefilters()
{
    // currentIndex is -1 while the combo is empty, which is the case on the first call from the
    // constructor; max turns that into 0.
    int keep = std::max(0, m_filterCombo->currentIndex());
    // Counters are recomputed over the current list before they are read into the entries' texts.
    if (m_filters)
        m_filters->UpdateCounters(m_sessions);
    // The combo sends no signals while it is cleared and refilled.
    const QSignalBlocker blocker(m_filterCombo);
    m_filterCombo->clear();
    m_filterCombo->addItem(QStringLiteral("All visitors (%1)").arg(m_sessions.GetCount()));
    const int count = m_filters ? m_filters->GetCount() : 0;
    for (int i = 0; i < count; ++i)
        m_filterCombo->addItem(QStringLiteral("%1 (%2)")
                                   .arg(FromCodePage(m_filters->GetFilterName(i)))
                                   .arg(m_filters->GetFilterCounter(i)));
    // Entries run from 0 to count, so keep may equal count. When the filter list shrank, the
    // choice falls back to "All visitors". Example: keep 3 with count 2 gives 0. The active mask
    // is not changed by this.
    m_filterCombo->setCurrentIndex(keep <= count ? keep : 0);
}

void TVisitorsPane::FilterComboClick(int entry)
{
    // -1 (no entry) is ignored.
    if (entry < 0)
        return;
    // Entry 0 is "All visitors", so entry k uses filter k - 1. Without a filter list, every entry
    // is treated as "All visitors".
    if (entry == 0 || !m_filters)
        m_state.ActiveFilterMask = std::string(kAllVisitorsMask);
    else
        m_state.ActiveFilterMask = m_filters->GetFilterString(entry - 1);
    CreateVST(m_state.ActiveFilterMask);
}

int TVisitorsPane::GetFilteredSessionsCount() const
{
    // Counts over the whole list with the active mask only; the search text plays no part.
    return m_sessions.CountFiltered(m_state.ActiveFilterMask);
}

bool TVisitorsPane::ActionPanelVisible() const
{
    return m_actionPanelVisible;
}

void TVisitorsPane::SetActionPanelVisible(bool visible)
{
    m_actionPanelVisible = visible;
    const QList<int> sizes = m_splitter->sizes();
    // The total never drops below kActionsWidth + 1, so the tree keeps at least a pixel. Example:
    // sizes 600 + 410 give {600, 410} when shown and {1010, 0} when hidden. Sizes 0 + 0 before the
    // first show give {1, 410}.
    const int total = std::max(sizes.value(0) + sizes.value(1), kActionsWidth + 1);
    m_splitter->setSizes(visible ? QList<int>{total - kActionsWidth, kActionsWidth} : QList<int>{total, 0});
    // The static_cast holds because m_splitter is always the TActionsSplitter made in the
    // constructor.
    if (auto *splitter = static_cast<TActionsSplitter *>(m_splitter); splitter->Handle)
        splitter->Handle->Button->setArrowType(visible ? Qt::RightArrow : Qt::LeftArrow);
    // The tree's width changed, so the heading's right margin follows it.
    FormResize();
}

void TVisitorsPane::SplitterMoved()
{
    // Two sizes only: hidden, or its full width.
    const int width = m_splitter->sizes().value(1);
    // With kActionsWidth 410, the panel counts as shown from 205 pixels up.
    const bool visible = width >= kActionsWidth / 2;
    const bool changed = visible != m_actionPanelVisible;
    // A drag leaves the panel at 0 or 410. Example: dragged to 300 while shown, nothing changed,
    // but 300 is not 410, so it snaps back to 410 with no signal. Dragged to 150, it becomes
    // hidden, snaps to 0 and is signalled.
    if (changed || (width != 0 && width != kActionsWidth))
        SetActionPanelVisible(visible);
    if (changed)
        Q_EMIT ActionPanelVisibilityChanged(visible);
}

void TVisitorsPane::FormResize()
{
    // The "+" ends where the tree ends; the selector stands 5 pixels to its left.
    const int treeRight = m_view->mapTo(this, QPoint(m_view->width(), 0)).x();
    // The right margin is the distance from the tree's right edge to the pane's right edge.
    // Example: a pane 1020 wide with the tree ending at 600 gives a margin of 420. It is never
    // negative.
    m_headingLayout->setContentsMargins(8, 0, std::max(0, width() - treeRight), 0);
}

void TVisitorsPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

bool TVisitorsPane::HandleEscape()
{
    // With an empty box Escape is left to the caller.
    if (m_search->text().isEmpty())
        return false;
    // Clearing fires textChanged, which rebuilds the tree without the search. Focus then goes back
    // to the tree.
    m_search->clear();
    m_view->setFocus(Qt::ShortcutFocusReason);
    return true;
}

bool TVisitorsPane::eventFilter(QObject *watched, QEvent *event)
{
    // The tree's resize is watched here because the splitter, not the pane, changes its width.
    if (watched == m_view && event->type() == QEvent::Resize)
        FormResize();
    // Escape in the search box is consumed only when there was text to clear; otherwise it passes
    // on.
    if (watched == m_search && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && HandleEscape())
        return true;
    return QWidget::eventFilter(watched, event);
}
