// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The visitors tree's model: a flat list of the rows the operator sees. For each session
// that passes the active filter mask and the search text, in list order: its session
// row, then, while the session is expanded, its keywords row and its pages row, then,
// while its pages are expanded too, one row per page. Each row knows its kind, its
// session (by the session's id and its place in the model's table, never a pointer), its
// page and its depth (0, 1, 2) for the view to draw the tree. Rows hold no texts: every
// cell is computed from the session list when it is painted; a row whose session has
// gone (a merge removed it before the next build) shows nothing.
//
// Which rows are expanded is the sessions' own wish (TSession::ExpandSession and
// ExpandPages), read at every build, so it survives merges. The view keeps no expanded
// rows of its own: after a merge the rows are laid out again in one layout change whose
// only persistent indexes are the few the view holds (current, selection), plain work
// in the number of rows.
#include "exchange/visitorsrows.h"

#include <QAbstractTableModel>
#include <QColor>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TSession;
class TSessionList;
struct TConsoleState;

class TVisitorsModel : public QAbstractTableModel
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
        DepthRole,                   // int: 0 session, 1 keywords and pages, 2 page
        ExpandableRole,              // bool: the row has rows under it to show or hide
        ExpandedRole,                // bool: the rows under it are shown
    };

    TVisitorsModel(const TSessionList &sessions, const TConsoleState &state, QObject *parent = nullptr);

    // Brings the rows in line with the list in its order and the sessions' expanded
    // wishes: sessions that pass the mask and contain the search text. When any row
    // changed, one layout change (and one removal at the end when there are fewer rows);
    // nothing is signalled when none did. A rebuild asked for during a rebuild is
    // dropped.
    void CreateVST(const std::string &mask, const std::string &search);
    // The same with the mask and search text of the last build.
    void Rebuild() { CreateVST(m_mask, m_search); }

    // Shows or hides the rows under a session row or a pages row at once (the caller
    // keeps the wish in the session). False when the row has none to show or hide.
    bool SetExpanded(const QModelIndex &index, bool expanded);

    void SetBlinkPhase(int phase) { m_blinkPhase = phase; }
    int BlinkPhase() const { return m_blinkPhase; }
    void SetShowHints(bool show) { m_showHints = show; }
    // Row shades: the window colour darkened by 3 and by 7 percent.
    void SetShades(const QColor &odd, const QColor &even);
    static QColor CurrentSessionColor() { return QColor(166, 202, 241); }

    // The session of a row (any kind), or nullptr when it has gone.
    const TSession *SessionOf(const QModelIndex &index) const;
    TNodeKind KindOf(const QModelIndex &index) const;
    static int DepthOf(TNodeKind kind);
    // Whether the row has rows under it (a session row; a pages row with pages), and
    // whether they are shown.
    bool IsExpandable(const QModelIndex &index) const;
    bool IsExpanded(const QModelIndex &index) const;
    // Whether the row's mark blinks: a session row built while its visitor asked to chat.
    bool Blinks(const QModelIndex &index) const;
    // The row of the session with the id, invalid when it is not shown.
    QModelIndex SessionRow(const std::string &sessionId) const;
    // The n-th session row, and the number of sessions shown.
    QModelIndex SessionRowAt(int n) const;
    int SessionRowCount() const { return static_cast<int>(m_order.size()); }
    // The session row of any row of the session, and its place among the session rows.
    QModelIndex SessionRowOf(const QModelIndex &index) const;
    int SessionOrdinalOf(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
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
        int Ordinal = 0;   // place among the session rows
        int FirstRow = 0;  // the session row's place in the flat list
        uint64_t Seen = 0; // the build that last found its session
        bool Live = false;
        bool Requesting = false;
        bool Chatting = false;
        bool Expanded = false; // the session's wishes at the last build or toggle
        bool PagesExpanded = false;
    };
    // What a model index's internal id says about its row.
    struct TNode
    {
        TNodeKind Kind;
        int Slot; // the session's place in m_slots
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
    void LayOutRows(const std::vector<int> &goneSlots);
    std::vector<quintptr> FlatRows(std::vector<int> &firstRows) const;
    int ShownRow(const TNode &node) const;
    QVariant CellData(const TNode &node, const TRow &row, const TSession &session, int column,
                      int role) const;

    const TSessionList &m_sessions;
    const TConsoleState &m_state;
    std::vector<TRow> m_slots; // rows by slot; a slot is used again once its row is removed
    std::vector<int> m_order;  // the slot of each session row
    std::vector<int> m_freeSlots;
    std::vector<quintptr> m_rows; // the internal id of each row shown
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
