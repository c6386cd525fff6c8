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

// An index's internal id: the session row's slot, scrambled, in the low 32 bits, the
// page above it, the kind on top. Qt hashes an index as its row and column plus this id
// and keeps the view's expanded rows and the persistent indexes in hash tables that
// take the low bits as they are and probe linearly: slots as they are (every pages row
// is row 1) fill one unbroken run of buckets, which makes every removal from the table
// walk the run, and a merge with 10,000 sessions expanded took seconds. Multiplying by
// an odd number scatters them and is undone by its inverse.
constexpr int kKindShift = 60;
constexpr int kPageShift = 32;
constexpr quintptr kSlotMask = (quintptr(1) << kPageShift) - 1;
constexpr quintptr kPageMask = (quintptr(1) << (kKindShift - kPageShift)) - 1;
constexpr uint32_t kSlotScramble = 0x9E3779B1u;
constexpr uint32_t kSlotUnscramble = 0x0E8B2F51u; // kSlotScramble * this == 1 (mod 2^32)
static_assert(kSlotScramble * kSlotUnscramble == 1u);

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
    bool &flag;
    explicit TRebuildGuard(bool &f) : flag(f) { flag = true; }
    ~TRebuildGuard() { flag = false; }
};

} // namespace

TVisitorsModel::TVisitorsModel(const TSessionList &sessions, const TConsoleState &state, QObject *parent)
    : QAbstractItemModel(parent), m_sessions(sessions), m_state(state), m_oddShade(Qt::white),
      m_evenShade(Qt::white)
{
}

void TVisitorsModel::SetShades(const QColor &odd, const QColor &even)
{
    m_oddShade = odd;
    m_evenShade = even;
}

quintptr TVisitorsModel::Encode(TNodeKind kind, int slot, int pageIndex)
{
    return (quintptr(KindCode(kind)) << kKindShift) | ((quintptr(pageIndex) & kPageMask) << kPageShift) |
           quintptr(static_cast<uint32_t>(slot) * kSlotScramble);
}

TVisitorsModel::TNode TVisitorsModel::Decode(quintptr id)
{
    return {kKinds[(id >> kKindShift) & 3],
            static_cast<int>(static_cast<uint32_t>(id & kSlotMask) * kSlotUnscramble),
            static_cast<int>((id >> kPageShift) & kPageMask)};
}

void TVisitorsModel::CreateVST(const std::string &mask, const std::string &search)
{
    if (IsDebugLogOn())
        DebugLogSend(std::string("Recreating VST. nowupdating:") + (m_rebuilding ? "True" : "False"));
    if (m_rebuilding)
        return;
    TRebuildGuard guard(m_rebuilding);
    m_mask = mask;
    m_search = search;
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
            row.WantExpanded = session.ExpandSession;
            row.WantPagesExpanded = session.ExpandPages;
            expected = static_cast<size_t>(row.Position) + 1;
        } else {
            slot = -1;
        }
        targets.push_back({slot, i, session.GetVisitedPagesCount()});
    }
    return targets;
}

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
    row.Position = -1; // placed by ApplyRows
    row.Seen = m_build;
    row.Live = true;
    row.Requesting = session.IsRequesting();
    row.Chatting = session.IsChatting();
    row.WantExpanded = session.ExpandSession;
    row.WantPagesExpanded = session.ExpandPages;
    m_slotById.emplace(row.SessionId, slot);
    return slot;
}

void TVisitorsModel::ApplyRows(const std::vector<TTarget> &targets)
{
    std::vector<int> order;
    order.reserve(std::max(m_order.size(), targets.size()));
    bool changed = targets.size() != m_order.size();
    for (size_t p = 0; p < targets.size(); ++p) {
        const TTarget &target = targets[p];
        TRow &row = m_slots[static_cast<size_t>(target.Slot)];
        row.SessionIndex = target.ListIndex;
        changed = changed || m_order[p] != target.Slot || row.PageCount != target.PageCount;
        order.push_back(target.Slot);
    }
    if (!changed)
        return; // every row in its place: the view repaints what it shows
    // The rows that went wait at the end for their removal.
    const size_t kept = order.size();
    for (const int slot : m_order) {
        if (m_slots[static_cast<size_t>(slot)].Seen != m_build)
            order.push_back(slot);
    }
    m_freeSlots.reserve(m_freeSlots.size() + (order.size() - kept));

    // Rows move, the columns never: told so, the header keeps its sections as they are
    // instead of laying them out again and having the last column painted once more.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    m_order.swap(order);
    for (size_t p = 0; p < m_order.size(); ++p)
        m_slots[static_cast<size_t>(m_order[p])].Position = static_cast<int>(p);
    for (size_t p = 0; p < kept; ++p)
        m_slots[static_cast<size_t>(m_order[p])].PageCount = targets[p].PageCount;
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from)
        to.append(MovedIndex(index));
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);

    if (kept == m_order.size())
        return;
    beginRemoveRows(QModelIndex(), static_cast<int>(kept), static_cast<int>(m_order.size()) - 1);
    for (size_t p = kept; p < m_order.size(); ++p) {
        const int slot = m_order[p];
        TRow &row = m_slots[static_cast<size_t>(slot)];
        if (const auto found = m_slotById.find(row.SessionId);
            found != m_slotById.end() && found->second == slot)
            m_slotById.erase(found);
        row = TRow();
        m_freeSlots.push_back(slot);
    }
    m_order.resize(kept);
    endRemoveRows();
}

QModelIndex TVisitorsModel::MovedIndex(const QModelIndex &index) const
{
    const TNode node = Decode(index.internalId());
    const TRow *row = RowOf(node.Slot);
    if (!row || row->Seen != m_build)
        return {}; // its session went, or no longer passes the filter
    switch (node.Kind) {
    case TNodeKind::Session:
        return createIndex(row->Position, index.column(), index.internalId());
    case TNodeKind::Page:
        return node.PageIndex < row->PageCount ? index : QModelIndex();
    default:
        return index;
    }
}

const TVisitorsModel::TRow *TVisitorsModel::RowOf(int slot) const
{
    if (slot < 0 || static_cast<size_t>(slot) >= m_slots.size() || !m_slots[static_cast<size_t>(slot)].Live)
        return nullptr;
    return &m_slots[static_cast<size_t>(slot)];
}

const TVisitorsModel::TRow *TVisitorsModel::RowOf(const QModelIndex &index) const
{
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

QModelIndex TVisitorsModel::SessionRow(const std::string &sessionId) const
{
    const auto found = m_slotById.find(sessionId);
    if (found == m_slotById.end())
        return {};
    const TRow *row = RowOf(found->second);
    return row ? index(row->Position, 0) : QModelIndex();
}

std::vector<std::pair<QModelIndex, bool>> TVisitorsModel::ExpansionChanges() const
{
    std::vector<std::pair<QModelIndex, bool>> changes;
    for (size_t p = 0; p < m_order.size(); ++p) {
        const int slot = m_order[p];
        const TRow &row = m_slots[static_cast<size_t>(slot)];
        if (row.WantExpanded != row.ShownExpanded)
            changes.emplace_back(createIndex(static_cast<int>(p), 0, Encode(TNodeKind::Session, slot, 0)),
                                 row.WantExpanded);
        if (row.WantPagesExpanded != row.ShownPagesExpanded)
            changes.emplace_back(createIndex(1, 0, Encode(TNodeKind::Pages, slot, 0)), row.WantPagesExpanded);
    }
    return changes;
}

void TVisitorsModel::SetShownExpanded(const QModelIndex &index, bool expanded)
{
    if (!RowOf(index))
        return;
    TRow &row = m_slots[static_cast<size_t>(Decode(index.internalId()).Slot)];
    switch (KindOf(index)) {
    case TNodeKind::Session:
        row.ShownExpanded = expanded;
        break;
    case TNodeKind::Pages:
        row.ShownPagesExpanded = expanded;
        break;
    default:
        break;
    }
}

QModelIndex TVisitorsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= kVisitorsColumnCount)
        return {};
    if (!parent.isValid())
        return row < SessionRowCount()
                   ? createIndex(row, column,
                                 Encode(TNodeKind::Session, m_order[static_cast<size_t>(row)], 0))
                   : QModelIndex();
    if (parent.column() != 0)
        return {};
    const TNode node = Decode(parent.internalId());
    const TRow *owner = RowOf(node.Slot);
    if (!owner)
        return {};
    if (node.Kind == TNodeKind::Session && row < 2)
        return createIndex(row, column,
                           Encode(row == 0 ? TNodeKind::Keywords : TNodeKind::Pages, node.Slot, 0));
    if (node.Kind == TNodeKind::Pages && row < owner->PageCount)
        return createIndex(row, column, Encode(TNodeKind::Page, node.Slot, row));
    return {};
}

QModelIndex TVisitorsModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const TNode node = Decode(child.internalId());
    const TRow *row = RowOf(node.Slot);
    if (!row)
        return {};
    switch (node.Kind) {
    case TNodeKind::Session:
        return {};
    case TNodeKind::Keywords:
    case TNodeKind::Pages:
        return createIndex(row->Position, 0, Encode(TNodeKind::Session, node.Slot, 0));
    case TNodeKind::Page:
        return createIndex(1, 0, Encode(TNodeKind::Pages, node.Slot, 0));
    }
    return {};
}

int TVisitorsModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return SessionRowCount();
    if (parent.column() != 0)
        return 0;
    const TNode node = Decode(parent.internalId());
    const TRow *row = RowOf(node.Slot);
    if (!row)
        return 0;
    if (node.Kind == TNodeKind::Session)
        return 2;
    if (node.Kind == TNodeKind::Pages)
        return row->PageCount;
    return 0;
}

int TVisitorsModel::columnCount(const QModelIndex &) const
{
    return kVisitorsColumnCount;
}

Qt::ItemFlags TVisitorsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TNodeKind kind = KindOf(index);
    if (kind == TNodeKind::Keywords || kind == TNodeKind::Page)
        flags |= Qt::ItemNeverHasChildren;
    return flags;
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
    const TRow *row = RowOf(index);
    if (!row)
        return {};
    const TNode node = Decode(index.internalId());
    switch (role) {
    case KindRole:
        return static_cast<int>(node.Kind);
    case SessionIndexRole:
        return row->SessionIndex;
    case SessionIdRole:
        return FromCodePage(row->SessionId);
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
        if (!m_showHints)
            return {};
        return FromCodePage(VisitorsHintText(session, m_state.LastServerTime));
    default:
        return {};
    }
}
