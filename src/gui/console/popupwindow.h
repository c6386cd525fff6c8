// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One popup notification: a small always-on-top window in a corner of the work area
// that never takes the focus and has no taskbar entry. It shows a picture, a heading, a
// bold title and two lines in the colour of its kind; a chat request popup also carries
// the picture buttons Accept, Information and Decline. The popup keeps its session's id,
// never the session: when the visitor has left it says so and Accept is disabled.
#include "exchange/popuprules.h"
#include "exchange/readerevents.h"
#include "util/datetime.h"

#include <QPoint>
#include <QWidget>
#include <functional>
#include <string>

class QAbstractButton;
class QFrame;
class QLabel;

class TPopupWindow : public QWidget
{
    Q_OBJECT
public:
    // The parts a click can land on.
    enum class TPart { Panel, Picture, Heading, Title, Line2, Line3, Accept, Information, Decline };
    using TSessionLookup = std::function<TPopupSessionState(const std::string &sessionId)>;

    // Builds the popup, hidden. timeout 0: the kind's default. lookup tells a chat
    // request popup what became of its session; without one the session counts as
    // present with its request open.
    TPopupWindow(const TPopupData &data, TDateTime created, int timeout = 0, TSessionLookup lookup = {});
    ~TPopupWindow() override;

    TPopupKind Kind() const { return m_kind; }
    const std::string &SessionId() const { return m_sessionId; }
    TDateTime Created() const { return m_created; }
    int Timeout() const { return m_timeout; }

    // Fits the window to its texts, up to 800 x 403 (once).
    void ApplyAutoSize();
    // The visitor of a chat request popup has left: the heading says so, the picture is
    // the offline one and Accept is disabled. Asks the lookup.
    void RefreshSessionState();
    bool IsVisitorLeft() const { return m_visitorLeft; }

    // What a click on a part does (also called by the tests).
    void PartClick(TPart part);

    // The parts, for tests and screenshots.
    QLabel *Heading() const { return m_headingLabel; }
    QLabel *Title() const { return m_titleLabel; }
    QLabel *Line2() const { return m_line2; }
    QLabel *Line3() const { return m_line3; }
    QLabel *Picture() const { return m_picture; }
    QAbstractButton *AcceptButton() const { return Accept; }
    QAbstractButton *InformationButton() const { return Question; }
    QAbstractButton *DeclineButton() const { return Decline; }
    QColor PanelColor() const;

Q_SIGNALS:
    // A popup other than a chat request was clicked: bring the console up.
    void ShowConsoleRequested();
    // Chat request popups: accept at once; show the request and accept after asking;
    // decline (nothing is sent to the server).
    void AcceptClicked(const std::string &sessionId);
    void InformationClicked(const std::string &sessionId);
    void DeclineClicked(const std::string &sessionId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *MakeLabel(const QString &text, QPoint at, bool bold);
    QAbstractButton *MakeButton(const QString &hint, const char *picture, TPart part);
    void ApplyKind(int number);
    void LayoutRightEdge();
    TPart PartOf(QObject *widget) const;
    void ShowPartHint(QObject *widget, const QPoint &globalPos);

    QFrame *m_panel = nullptr;
    QLabel *m_picture = nullptr;
    QLabel *m_headingLabel = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_line2 = nullptr;
    QLabel *m_line3 = nullptr;
    QAbstractButton *Accept = nullptr;
    QAbstractButton *Question = nullptr;
    QAbstractButton *Decline = nullptr;

    TPopupKind m_kind;
    std::string m_sessionId;
    QString m_heading;
    TDateTime m_created;
    int m_timeout = 0;
    TSessionLookup m_lookup;
    bool m_autoSize = true;
    bool m_visitorLeft = false;
    // Dragging with the mouse: where the press was, relative to the window.
    QPoint m_pressOffset;
    bool m_pressed = false;
    bool m_dragging = false;
};
