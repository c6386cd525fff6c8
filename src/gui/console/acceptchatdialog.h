// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Asks the operator before a chat request is accepted on their behalf: who asks and
// what, with "Start chat", and a close button that counts down from 15 so that an
// unattended console does not accept chats. Created once and reused. Ask() fills it and
// opens it modally without waiting; the answer comes to the callback: Yes ("Start chat"
// or Enter), No (the close button) or Cancel (the countdown or the window's close box).
#include <QDialog>
#include <QTimer>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TSession;

// What the dialog shows of a request.
struct TAcceptChatRequest
{
    std::string SessionId;
    std::string Ip;
    int Visits = 0;
    std::string Name;
    std::string Email;
    std::string Question;
};
TAcceptChatRequest AcceptChatRequestOf(const TSession &session);

class TAcceptChatDialog : public QDialog
{
    Q_OBJECT
public:
    enum TAnswer { Cancel = QDialog::Rejected, Yes = 6, No = 7 };
    using TDone = std::function<void(TAnswer answer, const std::string &sessionId)>;

    explicit TAcceptChatDialog(QWidget *parent = nullptr);
    ~TAcceptChatDialog() override;

    // Fills the fields, brings the dialog to the front and opens it modally; done runs
    // once with the answer. A question still open is answered Cancel first.
    void Ask(const TAcceptChatRequest &request, TDone done);
    void Fill(const TAcceptChatRequest &request);

    // One step of the countdown (the timer's tick, once a second).
    void CountDownTick();
    static int Counter();
    bool IsCountdownRunning() const { return m_countdownTimer.isActive(); }

    QPushButton *StartChatButton() const { return m_startChatButton; }
    QPushButton *CloseButton() const { return m_closeButton; }
    QLineEdit *IpEdit() const { return Ip_label; }
    QLineEdit *VisitsEdit() const { return visits_label; }
    QLineEdit *NameEdit() const { return Name_label; }
    QLineEdit *EmailEdit() const { return Email_label; }
    QPlainTextEdit *QuestionMemo() const { return Question_memo; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Finish(int result);

    QLabel *m_headingLabel = nullptr;
    QLineEdit *Ip_label = nullptr;
    QLineEdit *visits_label = nullptr;
    QLineEdit *Name_label = nullptr;
    QLineEdit *Email_label = nullptr;
    QPlainTextEdit *Question_memo = nullptr;
    QPushButton *m_startChatButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QTimer m_countdownTimer;
    std::string m_sessionId;
    TDone m_done;
};
