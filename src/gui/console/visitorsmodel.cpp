// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/visitorsmodel.h"

#include "exchange/consolestate.h"
#include "model/filemask.h"
#include "model/sessions.h"
#include "util/codepage.h"
#include "util/debuglog.h"

#include <QFont>
#include <algorithm>

namespace {

// An index's internal id: the session's slot in the low 32 bits, the page above it, the
// kind on top. A slot of -1 marks a row that waits for its removal.
constexpr int kKindShift = 60;
// The internal id keeps the slot in bits 0 to 31, the page index in bits 32 to 59 (28 bits) and
// the kind code in bits 60 and 61.
constexpr int kPageShift = 32;
constexpr quintptr kSlotMask = (quintptr(1) << kPageShift) - 1;
constexpr quintptr kPageMask = (quintptr(1) << (kKindShift - kPageShift)) - 1;
// Stored through uint32_t, -1 becomes 0xFFFFFFFF in the slot bits, and Decode turns that back into
// -1. RowOf then rejects it, so padded rows have no data.
constexpr int kGoneSlot = -1;

// The codes 0 to 3 must match the positions in kKinds, which Decode uses to map a code back to its
// kind.
int KindCode(TNodeKind kind)
{
    switch (kind) {
    case TNodeKind::Session:
        return 0;
    case TNodeKind::Keywords:
        return 1;
    case TNodeKind::Pages:
        return 2;
    case TNodeKind::Page:
        return 3;
    }
    return 0;
}

constexpr TNodeKind kKinds[] = {TNodeKind::Session, TNodeKind::Keywords, TNodeKind::Pages, TNodeKind::Page};

// Clears the rebuild flag however the rebuild ends.
struct TRebuildGuard
{
    // The flag is set on construction and cleared in the destructor, so an early return or an
    // exception during the rebuild cannot leave the model marked as rebuilding.
    bool &flag;
    explicit TRebuildGuard(bool &f) : flag(f) { flag = true; }
    ~TRebuildGuard() { flag = false; }
};

} // namespace

TVisitorsModel::TVisitorsModel(const TSessionList &sessions, const TConsoleState &state, QObject *parent)
    : QAbstractTableModel(parent), m_sessions(sessions), m_state(state), m_oddShade(Qt::white),
      m_evenShade(Qt::white)
{
}

// Odd and even row backgrounds stay white until this is called. The new colours show on the next
// repaint; no dataChanged is emitted here.
void TVisitorsModel::SetShades(const QColor &odd, const QColor &even)
{
    m_oddShade = odd;
    m_evenShade = even;
}

// For example, a Page node of slot 5 with page index 2 encodes as (3 << 60) | (2 << 32) | 5. The
// page index is masked to 28 bits.
quintptr TVisitorsModel::Encode(TNodeKind kind, int slot, int pageIndex)
{
    return (quintptr(KindCode(kind)) << kKindShift) | ((quintptr(pageIndex) & kPageMask) << kPageShift) |
           quintptr(static_cast<uint32_t>(slot));
}

TVisitorsModel::TNode TVisitorsModel::Decode(quintptr id)
{
    // Masking with 3 keeps the index into kKinds within its four entries.
    return {kKinds[(id >> kKindShift) & 3], static_cast<int>(static_cast<uint32_t>(id & kSlotMask)),
            static_cast<int>((id >> kPageShift) & kPageMask)};
}

// The depth is the indentation level drawn in this flat table: a session at 0, its Keywords and
// Pages rows at 1, and each page at 2.
int TVisitorsModel::DepthOf(TNodeKind kind)
{
    switch (kind) {
    case TNodeKind::Session:
        return 0;
    case TNodeKind::Keywords:
    case TNodeKind::Pages:
        return 1;
    case TNodeKind::Page:
        return 2;
    }
    return 0;
}

void TVisitorsModel::CreateVST(const std::string &mask, const std::string &search)
{
    if (IsDebugLogOn())
        DebugLogSend(std::string("Recreating VST. nowupdating:") + (m_rebuilding ? "True" : "False"));
    // A call made while a rebuild is running returns at once and does not even store the new mask
    // and search.
    if (m_rebuilding)
        return;
    TRebuildGuard guard(m_rebuilding);
    m_mask = mask;
    m_search = search;
    // Sessions that match a row from the previous build come back with that slot. New sessions,
    // and second sessions sharing an id, come back with slot -1 and get a fresh slot here.
    std::vector<TTarget> targets = MatchRows(mask, search);
    for (TTarget &target : targets) {
        if (target.Slot < 0)
            target.Slot = NewSlot(m_sessions.GetSession(target.ListIndex), target.ListIndex);
    }
    ApplyRows(targets);
}

std::vector<TVisitorsModel::TTarget> TVisitorsModel::MatchRows(const std::string &mask,
                                                               const std::string &search)
{
    // Each build gets a new number. A row whose Seen differs from it after matching was not found
    // in this build, and ApplyRows removes it.
    ++m_build;
    const TFileMask fileMask(mask);
    std::vector<TTarget> targets;
    targets.reserve(m_order.size() + 16);
    // The list mostly keeps its order between builds: the row after the last one found
    // is tried before the index by id.
    size_t expected = 0;
    for (int i = 0; i < m_sessions.GetCount(); ++i) {
        const TSession &session = m_sessions.GetSession(i);
        if (!session.IsFiltered(fileMask) || !SessionMatchesSearch(session, search))
            continue;
        int slot = -1;
        if (expected < m_order.size() &&
            m_slots[static_cast<size_t>(m_order[expected])].SessionId == session.SessionId) {
            slot = m_order[expected];
        } else if (const auto found = m_slotById.find(session.SessionId); found != m_slotById.end()) {
            slot = found->second;
        }
        // A second session with an id already found gets a row of its own. The index by
        // id names the first row of each id, which is the one matched first every time.
        if (slot >= 0 && m_slots[static_cast<size_t>(slot)].Seen != m_build) {
            TRow &row = m_slots[static_cast<size_t>(slot)];
            row.Seen = m_build;
            row.SessionIndex = i;
            row.Requesting = session.IsRequesting();
            row.Chatting = session.IsChatting();
            row.Expanded = session.ExpandSession;
            row.PagesExpanded = session.ExpandPages;
            expected = static_cast<size_t>(row.Ordinal) + 1;
        } else {
            slot = -1;
        }
        // The visited-page count is captured now, because FlatRows sizes the page rows from it.
        targets.push_back({slot, i, session.GetVisitedPagesCount()});
    }
    return targets;
}

// Freed slots are reused before the vector grows. Seen is set to the current build so that
// ApplyRows does not count the new row as gone. emplace leaves an existing entry for the same id
// alone, so the index keeps naming the first row of each id.
int TVisitorsModel::NewSlot(const TSession &session, int listIndex)
{
    int slot;
    if (m_freeSlots.empty()) {
        m_slots.emplace_back();
        slot = static_cast<int>(m_slots.size()) - 1;
    } else {
        slot = m_freeSlots.back();
        m_freeSlots.pop_back();
    }
    TRow &row = m_slots[static_cast<size_t>(slot)];
    row = TRow();
    row.SessionId = session.SessionId;
    row.SessionIndex = listIndex;
    row.Seen = m_build;
    row.Live = true;
    row.Requesting = session.IsRequesting();
    row.Chatting = session.IsChatting();
    row.Expanded = session.ExpandSession;
    row.PagesExpanded = session.ExpandPages;
    m_slotById.emplace(row.SessionId, slot);
    return slot;
}

void TVisitorsModel::ApplyRows(const std::vector<TTarget> &targets)
{
    std::vector<int> gone;
    // The gone slots must be collected from the old m_order before it is replaced. Slots created
    // in this build are not in it.
    for (const int slot : m_order) {
        if (m_slots[static_cast<size_t>(slot)].Seen != m_build)
            gone.push_back(slot);
    }
    // The view asks for rows by their place in m_rows only, which changes inside the
    // layout change: what changes here first is the model's own.
    std::vector<int> order;
    order.reserve(targets.size());
    for (size_t p = 0; p < targets.size(); ++p) {
        const TTarget &target = targets[p];
        TRow &row = m_slots[static_cast<size_t>(target.Slot)];
        row.SessionIndex = target.ListIndex;
        row.PageCount = target.PageCount;
        // Ordinal becomes the session's position in the new order. The next MatchRows uses it to
        // predict the following row.
        row.Ordinal = static_cast<int>(p);
        order.push_back(target.Slot);
    }
    m_order.swap(order);
    LayOutRows(gone);
}

// Each session yields one row, plus Keywords and Pages rows when it is expanded, plus one row per
// page when its pages are expanded too. An expanded session with 3 pages shown takes 6 rows.
// firstRows gets each session's first row, in m_order order.
std::vector<quintptr> TVisitorsModel::FlatRows(std::vector<int> &firstRows) const
{
    std::vector<quintptr> rows;
    rows.reserve(m_rows.size() + 64);
    firstRows.reserve(m_order.size());
    for (const int slot : m_order) {
        const TRow &row = m_slots[static_cast<size_t>(slot)];
        firstRows.push_back(static_cast<int>(rows.size()));
        rows.push_back(Encode(TNodeKind::Session, slot, 0));
        if (!row.Expanded)
            continue;
        rows.push_back(Encode(TNodeKind::Keywords, slot, 0));
        rows.push_back(Encode(TNodeKind::Pages, slot, 0));
        if (!row.PagesExpanded)
            continue;
        for (int page = 0; page < row.PageCount; ++page)
            rows.push_back(Encode(TNodeKind::Page, slot, page));
    }
    return rows;
}

void TVisitorsModel::LayOutRows(const std::vector<int> &goneSlots)
{
    std::vector<int> firstRows;
    std::vector<quintptr> rows = FlatRows(firstRows);
    // If no session went and the flat list is unchanged, no layout signal is sent.
    if (goneSlots.empty() && rows == m_rows)
        return; // every row in its place: the view repaints what it shows
    // Rows that go wait at the end for their removal.
    const size_t kept = rows.size();
    // The new list is padded to the old length with gone markers, so the row count holds steady
    // inside the layout change. For example, with 10 old rows and 7 new ones, rows 7 to 9 become
    // markers and are removed afterwards by beginRemoveRows(7, 9).
    if (rows.size() < m_rows.size())
        rows.resize(m_rows.size(), Encode(TNodeKind::Session, kGoneSlot, 0));

    // Rows move, the columns never: told so, the header keeps its sections as they are
    // instead of laying them out again and having the last column painted once more.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The persistent indexes must be taken before the rows swap, while they still describe the old
    // layout.
    const QModelIndexList from = persistentIndexList();
    m_rows.swap(rows);
    for (size_t p = 0; p < m_order.size(); ++p)
        m_slots[static_cast<size_t>(m_order[p])].FirstRow = firstRows[p];
    // The id index entry is erased only if it names this slot, because a second row with the same
    // id may have been removed instead. Resetting the row clears Live, so RowOf rejects any index
    // still pointing at the slot.
    for (const int slot : goneSlots) {
        TRow &row = m_slots[static_cast<size_t>(slot)];
        if (const auto found = m_slotById.find(row.SessionId);
            found != m_slotById.end() && found->second == slot)
            m_slotById.erase(found);
        row = TRow();
        m_freeSlots.push_back(slot);
    }
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from) {
        // Each persistent index keeps its internal id and follows that node to its new row. It
        // becomes invalid if the node was collapsed away or its session has gone.
        const int row = ShownRow(Decode(index.internalId()));
        to.append(row < 0 ? QModelIndex() : createIndex(row, index.column(), index.internalId()));
    }
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);

    if (kept == m_rows.size())
        return;
    // The padded tail is removed only after layoutChanged, as an ordinary row removal.
    beginRemoveRows(QModelIndex(), static_cast<int>(kept), static_cast<int>(m_rows.size()) - 1);
    m_rows.resize(kept);
    endRemoveRows();
}

// A page row sits at FirstRow + 3 + PageIndex, after the session, Keywords and Pages rows. A page
// beyond the current PageCount has no row.
int TVisitorsModel::ShownRow(const TNode &node) const
{
    const TRow *row = RowOf(node.Slot);
    if (!row)
        return -1; // its session went, or no longer passes the filter
    switch (node.Kind) {
    case TNodeKind::Session:
        return row->FirstRow;
    case TNodeKind::Keywords:
        return row->Expanded ? row->FirstRow + 1 : -1;
    case TNodeKind::Pages:
        return row->Expanded ? row->FirstRow + 2 : -1;
    case TNodeKind::Page:
        return row->Expanded && row->PagesExpanded && node.PageIndex < row->PageCount
                   ? row->FirstRow + 3 + node.PageIndex
                   : -1;
    }
    return -1;
}

// Only Session and Pages rows can be toggled; any other kind returns false and leaves the layout
// alone. The next MatchRows copies ExpandSession and ExpandPages from the session back over these
// flags.
bool TVisitorsModel::SetExpanded(const QModelIndex &index, bool expanded)
{
    if (!RowOf(index))
        return false;
    TRow &row = m_slots[static_cast<size_t>(Decode(index.internalId()).Slot)];
    switch (KindOf(index)) {
    case TNodeKind::Session:
        row.Expanded = expanded;
        break;
    case TNodeKind::Pages:
        row.PagesExpanded = expanded;
        break;
    default:
        return false;
    }
    LayOutRows({});
    return true;
}

const TVisitorsModel::TRow *TVisitorsModel::RowOf(int slot) const
{
    // Out-of-range slots, the -1 marker and freed slots (Live cleared) all give null.
    if (slot < 0 || static_cast<size_t>(slot) >= m_slots.size() || !m_slots[static_cast<size_t>(slot)].Live)
        return nullptr;
    return &m_slots[static_cast<size_t>(slot)];
}

const TVisitorsModel::TRow *TVisitorsModel::RowOf(const QModelIndex &index) const
{
    // An index belonging to another model is rejected, because its internal id would decode into
    // this model's slots.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return RowOf(Decode(index.internalId()).Slot);
}

const TSession *TVisitorsModel::SessionOfRow(const TRow &row) const
{
    // The position of the build holds the session unless the list changed since; then
    // the id finds it, or it has gone.
    if (row.SessionIndex >= 0 && row.SessionIndex < m_sessions.GetCount()) {
        const TSession &atIndex = m_sessions.GetSession(row.SessionIndex);
        if (atIndex.SessionId == row.SessionId)
            return &atIndex;
    }
    return m_sessions.GetSessionById(row.SessionId);
}

const TSession *TVisitorsModel::SessionOf(const QModelIndex &index) const
{
    const TRow *row = RowOf(index);
    return row ? SessionOfRow(*row) : nullptr;
}

TNodeKind TVisitorsModel::KindOf(const QModelIndex &index) const
{
    return index.isValid() ? Decode(index.internalId()).Kind : TNodeKind::Session;
}

bool TVisitorsModel::Blinks(const QModelIndex &index) const
{
    const TRow *row = RowOf(index);
    return row && KindOf(index) == TNodeKind::Session && row->Requesting;
}

// Only the first row of an id is found, since that is the row the id index names.
QModelIndex TVisitorsModel::SessionRow(const std::string &sessionId) const
{
    const auto found = m_slotById.find(sessionId);
    if (found == m_slotById.end())
        return {};
    const TRow *row = RowOf(found->second);
    return row ? index(row->FirstRow, 0) : QModelIndex();
}

// n counts sessions in display order, not table rows. It is translated to that session's first
// table row.
QModelIndex TVisitorsModel::SessionRowAt(int n) const
{
    if (n < 0 || n >= SessionRowCount())
        return {};
    return index(m_slots[static_cast<size_t>(m_order[static_cast<size_t>(n)])].FirstRow, 0);
}

QModelIndex TVisitorsModel::SessionRowOf(const QModelIndex &index) const
{
    const TRow *row = RowOf(index);
    return row ? this->index(row->FirstRow, 0) : QModelIndex();
}

int TVisitorsModel::SessionOrdinalOf(const QModelIndex &index) const
{
    const TRow *row = RowOf(index);
    return row ? row->Ordinal : -1;
}

bool TVisitorsModel::IsExpandable(const QModelIndex &index) const
{
    const TRow *row = RowOf(index);
    if (!row)
        return false;
    const TNodeKind kind = KindOf(index);
    // A Pages row is expandable only when the session has visited pages; Keywords and Page rows
    // never are.
    return kind == TNodeKind::Session || (kind == TNodeKind::Pages && row->PageCount > 0);
}

bool TVisitorsModel::IsExpanded(const QModelIndex &index) const
{
    const TRow *row = RowOf(index);
    if (!row)
        return false;
    switch (KindOf(index)) {
    case TNodeKind::Session:
        return row->Expanded;
    case TNodeKind::Pages:
        return row->PagesExpanded && row->PageCount > 0;
    default:
        return false;
    }
}

QModelIndex TVisitorsModel::index(int row, int column, const QModelIndex &parent) const
{
    // The model is flat: every row is top level, and the node it shows travels in the internal id
    // taken from m_rows.
    if (parent.isValid() || row < 0 || static_cast<size_t>(row) >= m_rows.size() || column < 0 ||
        column >= kVisitorsColumnCount)
        return {};
    return createIndex(row, column, m_rows[static_cast<size_t>(row)]);
}

int TVisitorsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TVisitorsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kVisitorsColumnCount;
}

Qt::ItemFlags TVisitorsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The tree look is drawn from DepthRole, ExpandableRole and ExpandedRole; the view itself
    // never sees any children.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant TVisitorsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kVisitorsColumnCount)
        return {};
    const TVisitorsColumn &column = VisitorsColumn(section);
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(column.Caption);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            Qt::Alignment((column.Centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter));
    return {};
}

QVariant TVisitorsModel::data(const QModelIndex &index, int role) const
{
    // Padded gone rows and freed slots return an empty QVariant for every role.
    const TRow *row = RowOf(index);
    if (!row)
        return {};
    const TNode node = Decode(index.internalId());
    // These roles are answered from the row alone, so they still work after the session has left
    // the list.
    switch (role) {
    case KindRole:
        return static_cast<int>(node.Kind);
    case SessionIndexRole:
        return row->SessionIndex;
    case SessionIdRole:
        return FromCodePage(row->SessionId);
    case DepthRole:
        return DepthOf(node.Kind);
    case ExpandableRole:
        return IsExpandable(index);
    case ExpandedRole:
        return IsExpanded(index);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(
            (VisitorsColumn(index.column()).Centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter));
    default:
        break;
    }
    const TSession *session = SessionOfRow(*row);
    if (!session)
        return {}; // gone since the build: an empty row until the next one
    return CellData(node, *row, *session, index.column(), role);
}

QVariant TVisitorsModel::CellData(const TNode &node, const TRow &row, const TSession &session, int column,
                                  int role) const
{
    // The cell counts as current only when a current session id is set and equals this session's
    // id.
    const bool current = m_state.CurrentSessionId && *m_state.CurrentSessionId == session.SessionId;
    switch (role) {
    case Qt::DisplayRole:
        return FromCodePage(VisitorsCellText(session, node.Kind, node.PageIndex, column));
    case ImageIndexRole:
        return VisitorsImageIndex(session, node.Kind, column, row.Chatting, row.Requesting, m_blinkPhase);
    case MarkRole:
        if (node.Kind != TNodeKind::Session || column != 0)
            return -1;
        return static_cast<int>(VisitorsSessionMark(session, row.Chatting, row.Requesting, m_blinkPhase));
    case CurrentRole:
        return current;
    case Qt::BackgroundRole:
        if (current)
            return CurrentSessionColor();
        // The shade follows the session's index in the list, so all rows of one session share a
        // background.
        return row.SessionIndex % 2 ? m_oddShade : m_evenShade;
    case Qt::ForegroundRole:
        if (current && node.Kind == TNodeKind::Session)
            return QColor(Qt::yellow);
        return {};
    case Qt::FontRole:
        if (node.Kind == TNodeKind::Session) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ToolTipRole:
        // Tooltips are given only while m_showHints is on; otherwise the role returns an empty
        // value.
        if (!m_showHints)
            return {};
        return FromCodePage(VisitorsHintText(session, m_state.LastServerTime));
    default:
        return {};
    }
}
