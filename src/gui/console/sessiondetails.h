// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Around the visitors tree, what the operator needs for the current session: the
// details panel (address, start, pages, referrers, browser; the addresses are links)
// and the actions panel with the controls of the operator commands. The commands
// themselves are not run here: the panels ask for them through their signals.
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TSession;
struct TConsoleState;

// A read-only text that opens itself in the browser on a click; underlined under the mouse.
class TUrlLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TUrlLabel(QWidget *parent = nullptr);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class TSessionDetailsPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TSessionDetailsPanel(QWidget *parent = nullptr);

    // Fills the seven fields from the session; none empties them. The start is shown in
    // the local clock (the server's clock plus the offset).
    void FillSessionFields(const TSession *session, int32_t serverTimeOffset);

    QLabel *sessionip = nullptr;
    QLabel *startedat = nullptr;
    TUrlLabel *currentpage = nullptr;
    TUrlLabel *entryurl = nullptr;
    TUrlLabel *referrer = nullptr;
    TUrlLabel *firstrefer = nullptr;
    QLabel *stUserAgent = nullptr;
};

class TSessionActionsPanel : public QGroupBox
{
    Q_OBJECT
public:
    explicit TSessionActionsPanel(QWidget *parent = nullptr);

    // Enables the controls for the session (none disables them) and fills the request
    // group from its open request.
    void EnableActions(const TSession *session);
    // The push URL presets' addresses, in list order.
    void SetPushUrls(const QStringList &urls);
    // The invitation text (from the RequestText setting).
    void SetRequestText(const QString &text);

    QLineEdit *PushUrlPage = nullptr;
    QComboBox *PushUrlsCombo = nullptr;
    QPushButton *btnPushUrl = nullptr;
    QLabel *InviteTextLabel = nullptr;
    QPlainTextEdit *RequestText = nullptr;
    QPushButton *btnInviteForChat = nullptr;
    QLineEdit *RequestChatName = nullptr;
    QLineEdit *RequestChatEmail = nullptr;
    QPlainTextEdit *RequestChatQuestion = nullptr;
    QPushButton *btnAcceptChat = nullptr;

Q_SIGNALS:
    void PushRequested(const QString &sessionId, const QString &url);
    void InviteRequested(const QString &sessionId, const QString &text);
    void AcceptRequested(const QString &sessionId);

private:
    QString m_sessionId;
};
