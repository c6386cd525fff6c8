#include "gui/console/visitorsmodel.h"

#include "exchange/consolestate.h"
#include "model/filemask.h"
#include "model/sessions.h"
#include "util/codepage.h"
#include "util/debuglog.h"

#include <QFont>

namespace {

constexpr int kKindShift = 60;
constexpr int kRowShift = 28;
constexpr quintptr kPageMask = (quintptr(1) << kRowShift) - 1;
constexpr quintptr kRowMask = (quintptr(1) << (kKindShift - kRowShift)) - 1;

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

quintptr TVisitorsModel::Encode(TNodeKind kind, int sessionRow, int pageIndex)
{
    return (quintptr(KindCode(kind)) << kKindShift) | ((quintptr(sessionRow) & kRowMask) << kRowShift) |
           (quintptr(pageIndex) & kPageMask);
}

TVisitorsModel::TNode TVisitorsModel::Decode(quintptr id)
{
    return {kKinds[(id >> kKindShift) & 3], static_cast<int>((id >> kRowShift) & kRowMask),
            static_cast<int>(id & kPageMask)};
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
    const TFileMask fileMask(mask);
    beginResetModel();
    try {
        m_rows.clear();
        for (int i = 0; i < m_sessions.GetCount(); ++i) {
            const TSession &session = m_sessions.GetSession(i);
            if (!session.IsFiltered(fileMask) || !SessionMatchesSearch(session, search))
                continue;
            m_rows.push_back({session.SessionId, i, session.GetVisitedPagesCount(), session.IsRequesting(),
                              session.IsChatting()});
        }
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

const TSession *TVisitorsModel::SessionOfRow(int sessionRow) const
{
    if (sessionRow < 0 || sessionRow >= SessionRowCount())
        return nullptr;
    const TRow &row = m_rows[static_cast<size_t>(sessionRow)];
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
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return SessionOfRow(Decode(index.internalId()).SessionRow);
}

TNodeKind TVisitorsModel::KindOf(const QModelIndex &index) const
{
    return index.isValid() ? Decode(index.internalId()).Kind : TNodeKind::Session;
}

QModelIndex TVisitorsModel::SessionRow(const std::string &sessionId) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].SessionId == sessionId)
            return index(static_cast<int>(i), 0);
    }
    return {};
}

QModelIndex TVisitorsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= kVisitorsColumnCount)
        return {};
    if (!parent.isValid())
        return row < SessionRowCount() ? createIndex(row, column, Encode(TNodeKind::Session, row, 0))
                                       : QModelIndex();
    if (parent.column() != 0)
        return {};
    const TNode node = Decode(parent.internalId());
    if (node.Kind == TNodeKind::Session && row < 2)
        return createIndex(row, column,
                           Encode(row == 0 ? TNodeKind::Keywords : TNodeKind::Pages, node.SessionRow, 0));
    if (node.Kind == TNodeKind::Pages && node.SessionRow < SessionRowCount() &&
        row < m_rows[static_cast<size_t>(node.SessionRow)].PageCount)
        return createIndex(row, column, Encode(TNodeKind::Page, node.SessionRow, row));
    return {};
}

QModelIndex TVisitorsModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const TNode node = Decode(child.internalId());
    switch (node.Kind) {
    case TNodeKind::Session:
        return {};
    case TNodeKind::Keywords:
    case TNodeKind::Pages:
        return createIndex(node.SessionRow, 0, Encode(TNodeKind::Session, node.SessionRow, 0));
    case TNodeKind::Page:
        return createIndex(1, 0, Encode(TNodeKind::Pages, node.SessionRow, 0));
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
    if (node.SessionRow >= SessionRowCount())
        return 0;
    if (node.Kind == TNodeKind::Session)
        return 2;
    if (node.Kind == TNodeKind::Pages)
        return m_rows[static_cast<size_t>(node.SessionRow)].PageCount;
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
    if (!index.isValid() || index.model() != this)
        return {};
    const TNode node = Decode(index.internalId());
    if (node.SessionRow >= SessionRowCount())
        return {};
    const TRow &row = m_rows[static_cast<size_t>(node.SessionRow)];
    switch (role) {
    case KindRole:
        return static_cast<int>(node.Kind);
    case SessionIndexRole:
        return row.SessionIndex;
    case SessionIdRole:
        return FromCodePage(row.SessionId);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(
            (VisitorsColumn(index.column()).Centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter));
    default:
        break;
    }
    const TSession *session = SessionOfRow(node.SessionRow);
    if (!session)
        return {}; // gone since the build: an empty row until the next one
    return CellData(node, row, *session, index.column(), role);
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
