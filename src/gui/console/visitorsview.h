// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The visitors tree: a view over TVisitorsModel's flat rows that draws the tree itself
// (each row indented by its depth, the expand arrow of session and pages rows), paints
// the rows' shades, the current session's colour and the blinking marks, keeps the
// selection on session rows, writes what the operator expands or collapses (arrow
// click, keys, menu) into the session so that it survives merges, sorts by a header
// click and opens the accept dialog or the chat window of the current session on a
// double click or Enter.
#include <QStyledItemDelegate>
#include <QTreeView>
#include <string>

class QAction;
class QMenu;
class TIniFile;
class TSession;
class TSessionList;
class TSettings;
class TVisitorsModel;
struct TConsoleState;

// Paints one cell: the row's shade, the session or page mark in the first column, the
// text; no selection or focus colours (the current session's colour shows the choice).
class TVisitorsDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class TVisitorsView : public QTreeView
{
    Q_OBJECT
public:
    TVisitorsView(TSessionList &sessions, TConsoleState &state, TSettings &settings,
                  QWidget *parent = nullptr);

    TVisitorsModel &Model() const { return *m_model; }

    // Sorts the session list by the sort settings and rebuilds the rows.
    void UpdateSessionsTree();
    // Rebuilds the rows with the mask and search text; expansion comes from the sessions
    // and the selection returns to the current session's row.
    void CreateVST(const std::string &mask, const std::string &search);
    // What the operator's arrow click, keys and menu do: shows or hides the rows under a
    // session row or a pages row and keeps the wish in the session. A chatting
    // session's rows stay in sight. False when the row has nothing to show or hide.
    bool SetRowExpanded(const QModelIndex &row, bool expanded);
    // The arrow's place in a row that has one (else an empty rectangle), in the viewport.
    QRect ArrowRect(const QModelIndex &row) const;
    // The half-second repaint: of the rows in sight, the marks that blink and, when a
    // second has passed, the time on site and the pages' time-on texts.
    void RepaintRows(bool secondPassed);
    // Sort glyph and hints from the settings.
    void ApplySettings();

    // Column widths in section VirtualStringTreeSimple of config.ini.
    void glsLoadVSTSettings(const TIniFile &ini);
    void glsSaveVSTSettings(TIniFile &ini);

    // The double click: the accept dialog for an open request, else the chat window.
    void VisitorsDblClick();

    QAction *actExpandAll = nullptr;
    QAction *actCollapseAll = nullptr;
    QAction *actExpandAllPages = nullptr;
    QAction *actCollapseAllPages = nullptr;

Q_SIGNALS:
    // The current session changed (or was chosen again): refresh the details and actions.
    void CurrentSessionChanged();
    void AcceptDialogRequested(const QString &sessionId);
    void ChatWindowRequested(const QString &sessionId);
    // A failure the status bar should show (a column width that could not be saved).
    void Message(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void VisitorsChange(const QModelIndex &index);
    void SelectSessionRow(const QModelIndex &row);
    void VisitorsHeaderClick(int column);
    void RowsRebuilt();
    void SetAllExpanded(bool pages, bool expanded);
    bool ExpandKey(int key);
    bool OnArrow(const QPoint &pos) const;
    TSession *MutableSession(const QModelIndex &index) const;

    TSessionList &m_sessions;
    TConsoleState &m_state;
    TSettings &m_settings;
    TVisitorsModel *m_model;
    QMenu *m_menu;
    bool m_downKey = false;
    bool m_selecting = false;
};
