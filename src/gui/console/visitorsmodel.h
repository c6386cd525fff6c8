// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The visitors tree's model: one row per session that passes the active filter mask and
// the search text, each with a keywords row and a pages row, the pages row with one row
// per page. Rows hold no texts: every cell is computed from the session list when it is
// painted. Rows keep their session's id and its list position at the last build, never
// a pointer; a row whose session has gone (a merge removed it before the next build)
// shows nothing.
//
// A row keeps its place in the model's own table for as long as its session is shown,
// and the indexes of the rows under it carry that place, not the session's position: so
// a build after a merge moves, adds and removes session rows with one layout change and
// one removal at the end, and what the view holds for a row (expanded, current) stays
// with it.
#include "exchange/visitorsrows.h"

#include <QAbstractItemModel>
#include <QColor>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class TSession;
class TSessionList;
struct TConsoleState;

class TVisitorsModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum TRole {
        KindRole = Qt::UserRole + 1, // TNodeKind as int
        SessionIndexRole,            // list position at the last build
        SessionIdRole,               // QString
        ImageIndexRole,              // VisitorsImageIndex
        MarkRole,                    // TSessionMark as int (session rows); -1 otherwise
        CurrentRole,                 // bool: the row belongs to the current session
    };

    TVisitorsModel(const TSessionList &sessions, const TConsoleState &state, QObject *parent = nullptr);

    // Brings the rows in line with the list in its order: sessions that pass the mask and
    // contain the search text. Rows that came, went or moved (or whose page count
    // changed) make one layout change, those that went one removal at the end; nothing is
    // signalled when no row changed place. A rebuild asked for during a rebuild is
    // dropped.
    void CreateVST(const std::string &mask, const std::string &search);
    // The same with the mask and search text of the last build.
    void Rebuild() { CreateVST(m_mask, m_search); }
    bool IsRebuilding() const { return m_rebuilding; }

    void SetBlinkPhase(int phase) { m_blinkPhase = phase; }
    int BlinkPhase() const { return m_blinkPhase; }
    void SetShowHints(bool show) { m_showHints = show; }
    // Row shades: the window colour darkened by 3 and by 7 percent.
    void SetShades(const QColor &odd, const QColor &even);
    static QColor CurrentSessionColor() { return QColor(166, 202, 241); }

    // The session of a row (any kind), or nullptr when it has gone.
    const TSession *SessionOf(const QModelIndex &index) const;
    TNodeKind KindOf(const QModelIndex &index) const;
    // Whether the row's mark blinks: a session row built while its visitor asked to chat.
    bool Blinks(const QModelIndex &index) const;
    // The row of the session with the id, invalid when it is not shown.
    QModelIndex SessionRow(const std::string &sessionId) const;
    QModelIndex SessionRowAt(int row) const { return index(row, 0); }
    int SessionRowCount() const { return static_cast<int>(m_order.size()); }

    // The session rows and pages rows whose session wanted, at the last build, another
    // expanded state than the view shows (as it last told with SetShownExpanded), each
    // with the state wanted.
    std::vector<std::pair<QModelIndex, bool>> ExpansionChanges() const;
    void SetShownExpanded(const QModelIndex &index, bool expanded);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    struct TRow
    {
        std::string SessionId;
        int SessionIndex = 0; // list position at the last build
        int PageCount = 0;
        int Position = 0;  // session row
        uint64_t Seen = 0; // the build that last found its session
        bool Live = false;
        bool Requesting = false;
        bool Chatting = false;
        bool WantExpanded = false; // the session's wishes at the last build
        bool WantPagesExpanded = false;
        bool ShownExpanded = false; // what the view shows
        bool ShownPagesExpanded = false;
    };
    // What a model index's internal id says about its row.
    struct TNode
    {
        TNodeKind Kind;
        int Slot; // the session row's place in m_slots
        int PageIndex;
    };
    // A session the build shows, with the slot of the row it had (-1: a new row).
    struct TTarget
    {
        int Slot;
        int ListIndex;
        int PageCount;
    };
    static quintptr Encode(TNodeKind kind, int slot, int pageIndex);
    static TNode Decode(quintptr id);
    const TRow *RowOf(int slot) const;
    const TRow *RowOf(const QModelIndex &index) const;
    const TSession *SessionOfRow(const TRow &row) const;
    std::vector<TTarget> MatchRows(const std::string &mask, const std::string &search);
    int NewSlot(const TSession &session, int listIndex);
    void ApplyRows(const std::vector<TTarget> &targets);
    QModelIndex MovedIndex(const QModelIndex &index) const;
    QVariant CellData(const TNode &node, const TRow &row, const TSession &session, int column,
                      int role) const;

    const TSessionList &m_sessions;
    const TConsoleState &m_state;
    std::vector<TRow> m_slots; // rows by slot; a slot is used again once its row is removed
    std::vector<int> m_order;  // the slot of each session row
    std::vector<int> m_freeSlots;
    std::unordered_map<std::string, int> m_slotById;
    uint64_t m_build = 0;
    std::string m_mask = "*";
    std::string m_search;
    int m_blinkPhase = 0;
    bool m_showHints = false;
    bool m_rebuilding = false;
    QColor m_oddShade;
    QColor m_evenShade;
};
