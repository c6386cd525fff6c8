// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/visitorsview.h"

#include "exchange/consolestate.h"
#include "gui/console/visitorsmodel.h"
#include "model/sessions.h"
#include "storage/settings.h"
#include "util/codepage.h"
#include "util/inifile.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace {

// The INI section holding the tree's column widths: a Count entry and one entry per column, keyed
// by its number.
const char *const kVstSection = "VirtualStringTreeSimple";
// Row height is at least 24. The mark icon is 16 square, and text on session and page rows starts
// 22 pixels after the arrow: a 3 pixel margin, the 16 pixel icon and 3 more.
constexpr int kRowHeight = 24;
constexpr int kMarkSize = 16;
constexpr int kMarkSpace = 22;

const QIcon &MarkIcon(int mark)
{
    static const QIcon icons[] = {
        QIcon(QStringLiteral(":/icons/user_icon.svg")),
        QIcon(QStringLiteral(":/icons/icon_user_offline.svg")),
        QIcon(QStringLiteral(":/icons/icon_chat.svg")),
        QIcon(QStringLiteral(":/icons/icon_chat_request.svg")),
        QIcon(QStringLiteral(":/icons/icon_chat_request_free.svg")),
    };
    // The mark is clamped to the five icons. The -1 that MarkRole gives for non-session rows picks
    // the first one, and anything above 4 picks the last.
    return icons[std::clamp(mark, 0, 4)];
}

const QIcon &PageIcon()
{
    static const QIcon icon(QStringLiteral(":/icons/html_icon.svg"));
    return icon;
}

// The tree's expand arrow, drawn as the style draws a tree view's branch.
void DrawArrow(QPainter *painter, const QRect &rect, bool expanded, const QWidget *widget)
{
    // The option takes palette and state from the tree. State_Children makes the style draw an
    // arrow, and State_Open picks its expanded form.
    QStyleOption opt;
    if (widget)
        opt.initFrom(widget);
    opt.rect = rect;
    opt.state |= QStyle::State_Item | QStyle::State_Children;
    if (expanded)
        opt.state |= QStyle::State_Open;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorBranch, &opt, painter, widget);
}

int Indentation(const QWidget *widget)
{
    if (const auto *tree = qobject_cast<const QTreeView *>(widget))
        return tree->indentation();
    // 20 pixels when the widget is not a tree view.
    return 20;
}

} // namespace

// ---- Delegate ------------------------------------------------------------------------------

void TVisitorsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const auto kind = static_cast<TNodeKind>(index.data(TVisitorsModel::KindRole).toInt());
    // A child row's text runs across the whole row: its first cell paints it all.
    const bool child = kind != TNodeKind::Session;
    // Child rows return here for every column but the first, so their text is drawn once, across
    // the row.
    if (child && index.column() > 0)
        return;
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // The style draws no selection or focus; the cell's look comes from its BackgroundRole colour
    // alone.
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    const QWidget *widget = option.widget;
    if (child) {
        const auto *view = qobject_cast<const QAbstractItemView *>(widget);
        if (view)
            opt.rect.setRight(std::max(opt.rect.right(), view->viewport()->width() - 1));
    }
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.isValid())
        painter->fillRect(opt.rect, background.value<QColor>());
    // The background was painted above, so the style must not paint another one.
    opt.backgroundBrush = Qt::NoBrush;

    if (index.column() == 0) {
        // The tree: the row's depth in indentations, the last one holding the arrow.
        const int indent = Indentation(widget);
        // The arrow sits after depth indentations and is one indentation wide. Example: indent 20
        // at depth 1 puts the arrow 20 to 40 pixels in, and the text starts 40 pixels in.
        const QRect arrow(opt.rect.left() + index.data(TVisitorsModel::DepthRole).toInt() * indent,
                          opt.rect.top(), indent, opt.rect.height());
        if (index.data(TVisitorsModel::ExpandableRole).toBool())
            DrawArrow(painter, arrow, index.data(TVisitorsModel::ExpandedRole).toBool(), widget);
        opt.rect.setLeft(arrow.right() + 1);
    }
    // Icons are drawn only on a first cell that has display data; a cell without it gets no icon.
    if (index.column() == 0 && index.data(Qt::DisplayRole).isValid()) {
        const QIcon *icon = nullptr;
        if (kind == TNodeKind::Session)
            icon = &MarkIcon(index.data(TVisitorsModel::MarkRole).toInt());
        else if (kind == TNodeKind::Page)
            icon = &PageIcon();
        if (icon) {
            const QRect mark(opt.rect.left() + 3, opt.rect.top() + (opt.rect.height() - kMarkSize) / 2,
                             kMarkSize, kMarkSize);
            icon->paint(painter, mark);
        }
    }
    // The icon's space is kept on every session and page row even where no icon was drawn, so the
    // texts stay aligned.
    if (index.column() == 0 && (kind == TNodeKind::Session || kind == TNodeKind::Page))
        opt.rect.setLeft(opt.rect.left() + kMarkSpace);
    QStyle *style = widget ? widget->style() : QApplication::style();
    if (index.data(TVisitorsModel::CurrentRole).toBool() && kind == TNodeKind::Session) {
        // The current session's yellow text over a dark shadow, readable on its light blue.
        QStyleOptionViewItem shadow(opt);
        shadow.palette.setColor(QPalette::Text, QColor(20, 45, 90));
        shadow.rect.translate(1, 1);
        // The shadow pass comes first, one pixel down and right, so the normal pass below lands on
        // top of it.
        style->drawControl(QStyle::CE_ItemViewItem, &shadow, painter, widget);
    }
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // Session rows get a line at each cell's right edge, taken from the untouched option.rect.
    // Child rows, painted as one cell, get none.
    if (!child) {
        // Vertical grid line at the cell's right edge.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }
}

QSize TVisitorsDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The style's own height is kept when it is taller than 24.
    size.setHeight(std::max(size.height(), kRowHeight));
    return size;
}

// ---- View ----------------------------------------------------------------------------------

TVisitorsView::TVisitorsView(TSessionList &sessions, TConsoleState &state, TSettings &settings,
                             QWidget *parent)
    : QTreeView(parent), m_sessions(sessions), m_state(state), m_settings(settings),
      m_model(new TVisitorsModel(sessions, state, this)), m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("VisitorsView"));
    // The model is a child of the view, so it lives as long as the view.
    setModel(m_model);
    setItemDelegate(new TVisitorsDelegate(this));
    setUniformRowHeights(true);
    // The model's rows are flat: the delegate draws the tree and the view expands.
    setRootIsDecorated(false);
    // The model is flat, so QTreeView has nothing to expand. Expansion runs through
    // SetRowExpanded, arrow clicks and the expand keys instead.
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setExpandsOnDoubleClick(false);
    setAlternatingRowColors(false);
    // Hints stay up for 60 seconds.
    setToolTipDuration(60000);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    QHeaderView *head = header();
    head->setSectionsClickable(true);
    head->setSectionsMovable(true);
    head->setSortIndicatorShown(true);
    head->setStretchLastSection(true);
    head->setMinimumSectionSize(10);
    // Widths start from the column table; glsLoadVSTSettings may replace them later.
    for (int i = 0; i < kVisitorsColumnCount; ++i)
        head->resizeSection(i, VisitorsColumn(i).Width);
    // Each mouse release on the header, whether after a resize, a move or a click, saves the
    // widths (see eventFilter).
    head->viewport()->installEventFilter(this);
    connect(head, &QHeaderView::sectionClicked, this, &TVisitorsView::VisitorsHeaderClick);

    const QColor window = palette().color(QPalette::Base);
    // Each channel is scaled down by the percent. Example: a white base gives 0.97 of full for 3
    // percent and 0.93 for 7.
    auto darker = [&window](int percent) {
        return QColor::fromRgbF(window.redF() * (100 - percent) / 100.0,
                                window.greenF() * (100 - percent) / 100.0,
                                window.blueF() * (100 - percent) / 100.0);
    };
    m_model->SetShades(darker(3), darker(7));

    // Every change of the current index, by mouse or key, goes through VisitorsChange.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { VisitorsChange(current); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { VisitorsDblClick(); });

    // SetAllExpanded(pages, expanded): the first flag picks the pages wish or the session wish.
    actExpandAll =
        m_menu->addAction(QStringLiteral("Expand all"), this, [this] { SetAllExpanded(false, true); });
    actCollapseAll =
        m_menu->addAction(QStringLiteral("Collapse all"), this, [this] { SetAllExpanded(false, false); });
    m_menu->addSeparator();
    actExpandAllPages =
        m_menu->addAction(QStringLiteral("Expand all pages"), this, [this] { SetAllExpanded(true, true); });
    actCollapseAllPages = m_menu->addAction(QStringLiteral("Collapse all pages"), this,
                                            [this] { SetAllExpanded(true, false); });
    // Called last, once the model exists to take the hints setting.
    ApplySettings();
}

void TVisitorsView::ApplySettings()
{
    // Direction 1 is descending; any other value is ascending.
    header()->setSortIndicator(m_settings.SessionsSortColumn, m_settings.SessionsSortDirection == 1
                                                                  ? Qt::DescendingOrder
                                                                  : Qt::AscendingOrder);
    m_model->SetShowHints(m_settings.ShowSessionHint);
}

void TVisitorsView::UpdateSessionsTree()
{
    TSessionSortSettings sort;
    sort.SortSessionsByState = m_settings.SortSessionsByState;
    sort.SessionsSortColumn = m_settings.SessionsSortColumn;
    sort.SessionsSortDirection = m_settings.SessionsSortDirection;
    // The list is sorted in place first, since the model lays out its rows in list order.
    m_sessions.Sort(sort);
    m_model->Rebuild();
    RowsRebuilt();
}

void TVisitorsView::CreateVST(const std::string &mask, const std::string &search)
{
    m_model->CreateVST(mask, search);
    RowsRebuilt();
}

void TVisitorsView::RowsRebuilt()
{
    // Laid out now, not when the paint finds the layout pending: a layout asks for a
    // paint of its own, which would paint the rows a second time.
    executeDelayedItemsLayout();
    // The selection follows the current session through rebuilds.
    if (m_state.CurrentSessionId) {
        // When the current session is not shown, for example because the filter hides it, the
        // selection is left alone and the current id is kept.
        const QModelIndex current = m_model->SessionRow(*m_state.CurrentSessionId);
        if (current.isValid())
            SelectSessionRow(current);
    }
    viewport()->update();
}

bool TVisitorsView::SetRowExpanded(const QModelIndex &row, bool expanded)
{
    // False for a row whose session has gone, for a row with nothing under it, and for keyword or
    // page rows.
    TSession *session = MutableSession(row);
    if (!session || !m_model->IsExpandable(row))
        return false;
    switch (m_model->KindOf(row)) {
    case TNodeKind::Session:
        // The chat of a session stays in sight while it runs.
        if (!expanded && session->IsChatting())
            return false;
        // The wish is written into the session first, so later rebuilds keep it; the model is then
        // told so the rows change at once.
        session->ExpandSession = expanded;
        break;
    case TNodeKind::Pages:
        session->ExpandPages = expanded;
        break;
    default:
        return false;
    }
    m_model->SetExpanded(row, expanded);
    executeDelayedItemsLayout();
    viewport()->update();
    return true;
}

QRect TVisitorsView::ArrowRect(const QModelIndex &row) const
{
    // Same geometry as the delegate's arrow. Rows with nothing to expand get an empty rect, which
    // contains no point.
    if (!m_model->IsExpandable(row))
        return {};
    const QRect cell = visualRect(row.siblingAtColumn(0));
    const int indent = indentation();
    return {cell.left() + TVisitorsModel::DepthOf(m_model->KindOf(row)) * indent, cell.top(), indent,
            cell.height()};
}

bool TVisitorsView::OnArrow(const QPoint &pos) const
{
    return ArrowRect(indexAt(pos)).contains(pos);
}

void TVisitorsView::RepaintRows(bool secondPassed)
{
    // Painting every row in sight twice a second cost the window more than all else it
    // does between polls; a tick changes only these cells.
    QRegion dirty;
    // Only the time column and the first column's mark are repainted for session rows, and whole
    // rows for pages and page rows.
    const int bottom = viewport()->height();
    const int timeLeft = columnViewportPosition(kVisitorsTimeColumn);
    const int timeWidth = columnWidth(kVisitorsTimeColumn);
    const int markLeft = columnViewportPosition(0);
    const int markWidth = columnWidth(0);
    // Rows are walked from the top of the viewport by their rects. The walk stops at the first
    // point below the last row, where indexAt is invalid.
    for (int y = 0; y < bottom;) {
        const QModelIndex row = indexAt(QPoint(0, y));
        if (!row.isValid())
            break;
        const QRect rect = visualRect(row);
        if (rect.height() <= 0)
            break;
        switch (m_model->KindOf(row)) {
        case TNodeKind::Session:
            if (secondPassed)
                dirty += QRect(timeLeft, rect.top(), timeWidth, rect.height());
            // A blinking mark is repainted on every tick, since each phase shows it differently.
            if (m_model->Blinks(row))
                dirty += QRect(markLeft, rect.top(), markWidth, rect.height());
            break;
        case TNodeKind::Pages:
        case TNodeKind::Page:
            // A child row's text runs across the whole row.
            if (secondPassed)
                dirty += QRect(0, rect.top(), viewport()->width(), rect.height());
            break;
        // Keywords rows have nothing that changes with time.
        case TNodeKind::Keywords:
            break;
        }
        y = rect.bottom() + 1;
    }
    if (!dirty.isEmpty())
        viewport()->update(dirty);
}

void TVisitorsView::SelectSessionRow(const QModelIndex &row)
{
    // m_selecting makes VisitorsChange ignore the currentChanged that this call raises, so it does
    // not select again.
    m_selecting = true;
    selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_selecting = false;
    // The current id changes only when the row's session still exists.
    if (const TSession *session = m_model->SessionOf(row))
        m_state.CurrentSessionId = session->SessionId;
    Q_EMIT CurrentSessionChanged();
    viewport()->update();
}

void TVisitorsView::VisitorsChange(const QModelIndex &index)
{
    // Changes raised by SelectSessionRow and invalid indexes are ignored.
    if (m_selecting || !index.isValid())
        return;
    if (!m_model->SessionOf(index))
        return;
    // Any row of a session selects that session's row. Example: with session A expanded and its
    // row current, Down moves to A's keywords row, and this goes on to B's row. Without it, the
    // selection would snap back to A and Down could never leave A.
    QModelIndex target = m_model->SessionRowOf(index);
    // Walking down from a session's child rows goes on to the next session's row.
    const int ordinal = m_model->SessionOrdinalOf(index);
    if (target != index.siblingAtColumn(0) && m_downKey && ordinal + 1 < m_model->SessionRowCount())
        target = m_model->SessionRowAt(ordinal + 1);
    SelectSessionRow(target);
}

TSession *TVisitorsView::MutableSession(const QModelIndex &index) const
{
    const TSession *session = m_model->SessionOf(index);
    // The model gives a const session; the mutable one is looked up by id in the list.
    return session ? m_sessions.GetSessionById(session->SessionId) : nullptr;
}

void TVisitorsView::SetAllExpanded(bool pages, bool expanded)
{
    // Every session in the list gets the wish, including those the mask or search hides.
    for (const auto &session : m_sessions)
        (pages ? session->ExpandPages : session->ExpandSession) = expanded;
    m_model->Rebuild();
    RowsRebuilt();
}

void TVisitorsView::VisitorsDblClick()
{
    // Acts on the current session rather than on the clicked row; the click has already made that
    // row's session current.
    if (!m_state.CurrentSessionId)
        return;
    const TSession *session = m_sessions.GetSessionById(*m_state.CurrentSessionId);
    if (!session)
        return;
    const QString id = FromCodePage(session->SessionId);
    // A waiting request opens the accept dialog; otherwise an existing chat opens its window;
    // otherwise nothing happens.
    if (session->IsRequesting())
        Q_EMIT AcceptDialogRequested(id);
    else if (session->IsChatPresent())
        Q_EMIT ChatWindowRequested(id);
}

void TVisitorsView::VisitorsHeaderClick(int column)
{
    // The same column flips the direction between 1 and 0. A new column keeps the present
    // direction.
    if (column == m_settings.SessionsSortColumn)
        m_settings.SessionsSortDirection = m_settings.SessionsSortDirection == 1 ? 0 : 1;
    else
        m_settings.SessionsSortColumn = column;
    ApplySettings();
    UpdateSessionsTree();
}

void TVisitorsView::keyPressEvent(QKeyEvent *event)
{
    // Enter without modifiers acts like a double-click.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        VisitorsDblClick();
        event->accept();
        return;
    }
    if (ExpandKey(event->key())) {
        event->accept();
        return;
    }
    // m_downKey is set only while the base class handles the key. The currentChanged it raises
    // reaches VisitorsChange within that call.
    m_downKey = event->key() == Qt::Key_Down;
    QTreeView::keyPressEvent(event);
    m_downKey = false;
}

bool TVisitorsView::ExpandKey(int key)
{
    const QModelIndex row = currentIndex();
    if (!row.isValid())
        return false;
    const bool expanded = m_model->IsExpanded(row);
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Plus:
        // Right and plus are consumed even when the row is already expanded, so QTreeView never
        // acts on them.
        if (!expanded)
            SetRowExpanded(row, true);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Minus:
        if (expanded)
            SetRowExpanded(row, false);
        return true;
    case Qt::Key_Asterisk:
        // The session with its pages.
        if (TSession *session = MutableSession(row)) {
            session->ExpandSession = true;
            session->ExpandPages = true;
            m_model->Rebuild();
            RowsRebuilt();
        }
        return true;
    default:
        return false;
    }
}

void TVisitorsView::mousePressEvent(QMouseEvent *event)
{
    // A click on the arrow expands or collapses its row and chooses nothing.
    if (event->button() == Qt::LeftButton && OnArrow(event->position().toPoint())) {
        // Pressing on an arrow toggles that row and does not change the selection.
        const QModelIndex row = indexAt(event->position().toPoint());
        SetRowExpanded(row, !m_model->IsExpanded(row));
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void TVisitorsView::mouseReleaseEvent(QMouseEvent *event)
{
    // Releases on an arrow are swallowed too, so the base class does not finish half a click.
    if (OnArrow(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void TVisitorsView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The first click of the two already expanded or collapsed the row.
    if (OnArrow(event->position().toPoint())) {
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

void TVisitorsView::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu opens for any spot, row or none, since its actions apply to all sessions.
    m_menu->popup(event->globalPos());
    event->accept();
}

bool TVisitorsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == header()->viewport() && event->type() == QEvent::MouseButtonRelease)
        glsSaveVSTSettings(m_settings.IniFile());
    return QTreeView::eventFilter(watched, event);
}

void TVisitorsView::glsLoadVSTSettings(const TIniFile &ini)
{
    QHeaderView *head = header();
    // Only as many widths as are stored and as the header has columns are read. A missing entry
    // reads -1 and is clamped to the minimum section size. Example: -1 becomes 10.
    const int count = ini.ReadInteger(kVstSection, "Count", 0);
    for (int i = 0; i < count && i < head->count(); ++i) {
        const int width = ini.ReadInteger(kVstSection, std::to_string(i), -1);
        head->resizeSection(i, std::clamp(width, head->minimumSectionSize(), head->maximumSectionSize()));
    }
}

void TVisitorsView::glsSaveVSTSettings(TIniFile &ini)
{
    QHeaderView *head = header();
    try {
        TIniFile::TBatch batch(ini);
        // The section is erased first, so entries for columns beyond the new count do not remain.
        ini.EraseSection(kVstSection);
        ini.WriteInteger(kVstSection, "Count", head->count());
        for (int i = 0; i < head->count(); ++i)
            ini.WriteInteger(kVstSection, std::to_string(i), head->sectionSize(i));
        batch.Commit();
    } catch (const std::exception &e) {
        // A failure to write is reported through Message rather than thrown back into the header's
        // event handling.
        Q_EMIT Message(FromCodePage(e.what()));
    }
}
