#pragma once
// The visitors tree's model: one row per session that passes the active filter mask and
// the search text, each with a keywords row and a pages row, the pages row with one row
// per page. Rows hold no texts: every cell is computed from the session list when it is
// painted. Rows keep their session's id and its list position at the last build, never
// a pointer; a row whose session has gone (a merge removed it before the next build)
// shows nothing.
#include "exchange/visitorsrows.h"

#include <QAbstractItemModel>
#include <QColor>
#include <string>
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

    // Rebuilds every row from the list in its order: sessions that pass the mask and
    // contain the search text. One model reset; a rebuild asked for during a rebuild is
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
    // The row of the session with the id, invalid when it is not shown.
    QModelIndex SessionRow(const std::string &sessionId) const;
    QModelIndex SessionRowAt(int row) const { return index(row, 0); }
    int SessionRowCount() const { return static_cast<int>(m_rows.size()); }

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
        int SessionIndex;
        int PageCount;
        bool Requesting;
        bool Chatting;
    };
    // What a model index's internal id says about its row.
    struct TNode
    {
        TNodeKind Kind;
        int SessionRow;
        int PageIndex;
    };
    static quintptr Encode(TNodeKind kind, int sessionRow, int pageIndex);
    static TNode Decode(quintptr id);
    const TSession *SessionOfRow(int sessionRow) const;
    QVariant CellData(const TNode &node, const TRow &row, const TSession &session, int column,
                      int role) const;

    const TSessionList &m_sessions;
    const TConsoleState &m_state;
    std::vector<TRow> m_rows;
    std::string m_mask = "*";
    std::string m_search;
    int m_blinkPhase = 0;
    bool m_showHints = false;
    bool m_rebuilding = false;
    QColor m_oddShade;
    QColor m_evenShade;
};
