// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chat window of one visitor session: the conversation, the visitor's details, the
// input box with canned responses, and the commands (send a line, transcript by the
// server, e-mail, copy). It keeps the session's id and a copy of what it shows, never
// the chat: when the session leaves it goes on showing its copy, "(Offline)".
#include "exchange/chatwindowdata.h"
#include "storage/earlierchats.h"

#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <array>
#include <map>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeWidget;
class TCharSetList;
class TChat;
class TChatWindows;
class TPhraseListModel;
class TSession;

class TChatWindow : public QWidget
{
    Q_OBJECT
public:
    // Creates the window hidden (CreateChatForm fills and shows it).
    TChatWindow(TChatWindows &host, std::string sessionId, const TCharSetList &charSets);
    ~TChatWindow() override;

    const std::string &SessionId() const { return m_data.SessionId; }
    const TChatWindowData &Data() const { return m_data; }

    // Fills the window for a chat (the details when the session is given, the canned
    // responses, the character sets with the index selected), sets the caption converted
    // for display and appends the chat's lines.
    void Fill(const TChat &chat, const TSession *session, int charSetIndex, const std::string &caption,
              const std::vector<std::string> &cannedPhrases);
    // Refreshes from the chat: caption (the visitor's name), chat number, input box
    // enabled while the chat runs, details, typing label, new rows (then GotoEnd once).
    void UpdateFromChat(const TChat &chat, const TSession *session,
                        const std::vector<std::string> &cannedPhrases);
    // The session has gone: the caption, and from now on the kept copy.
    void SetOffline(const std::string &caption, const TChatSnapshot &chat);
    // A line the operator said reached the server after the session had left.
    void AddOwnRow(const TChatRow &row);

    // The new-message state and the blinking icon.
    void SetIsNewMessageReceived(bool received);
    void UpdateFormIcon();
    bool IsNewMessageReceived() const { return m_newMessage; }
    int IconIndex() const { return m_iconIndex; }
    bool IsBlinking() const { return m_animateTimer.isActive(); }
    // Scrolls the last row into view, centred.
    void GotoEnd();
    int GotoEndCount() const { return m_gotoEndCount; }

    // The commands (the buttons and keys run these).
    void actSendText();
    void actSendTranscriptionToEmailByServer();
    void actSendEmail();
    void actCopyTranscriptToClipboard();

    // A send came back failed: the texts of these tickets go back into the input box,
    // before whatever was typed since.
    void RestoreInput(const std::vector<uint64_t> &tickets);
    // The earlier chats of this visitor: their number, and their lines when shown.
    void SetEarlierChatsCount(int count);
    void ShowEarlierChats(const std::vector<TEarlierChat> &chats);
    TVisitorKey VisitorKey() const;

    // For the poll: the operator is typing while the input box holds text.
    bool IsInputNonEmpty() const;
    int CharSetIndex() const;

    // The controls, for the keyboard and for tests.
    QPlainTextEdit *Text() const { return m_text; }
    QListView *PhraseList() const { return m_phraseList; }
    QPushButton *SendButton() const { return m_send; }
    QPushButton *CloseButton() const { return m_close; }
    QPushButton *EarlierChatsButton() const { return m_earlierButton; }
    QComboBox *CharsetBox() const { return cbCharset; }
    QComboBox *CannedPhrases() const { return cannedphrases; }
    QLabel *TypingLabel() const { return m_typing; }
    QLabel *EarlierChatsLabel() const { return m_earlierCount; }
    QTreeWidget *EarlierChatsView() const { return m_earlierView; }
    QLineEdit *Field(const QString &caption) const;
    TPhraseListModel *PhraseModel() const { return m_model; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void CreateControls();
    QWidget *CreateLeftPane();
    QWidget *CreateRightPane();
    QWidget *CreateEarlierChatsPane();
    void FillVisitorFields(const TSession &session);
    void LoadCannedPhrases(const std::vector<std::string> &phrases);
    void SetTyping(bool typing);
    void SetTypingColour(const QColor &colour);
    void AppendRows(int count);
    void UpdateSendEnabled();
    void AnimateTimerTimer();
    std::vector<std::string> DisplayedLines() const;

    TChatWindows &m_host;
    const TCharSetList &m_charSets;
    TChatWindowData m_data;
    std::string m_ip;
    std::map<uint64_t, QString> m_pending; // texts of lines on their way, by ticket

    TPhraseListModel *m_model = nullptr;
    QListView *m_phraseList = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLabel *m_typing = nullptr;
    QComboBox *cannedphrases = nullptr;
    QToolButton *m_addCanned = nullptr;
    QComboBox *cbCharset = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_earlierButton = nullptr;
    QLabel *m_earlierCount = nullptr;
    QTreeWidget *m_earlierView = nullptr;
    QSplitter *m_outerSplitter = nullptr;
    std::map<QString, QLineEdit *> m_fields;
    QAction *m_actSend = nullptr;
    QAction *m_actCopy = nullptr;
    QAction *m_actTranscript = nullptr;
    QAction *m_actMail = nullptr;

    std::array<QIcon, 2> m_icons; // 0 highlighted, 1 normal
    QTimer m_animateTimer;
    int m_iconIndex = 1;
    bool m_newMessage = false;
    bool m_wasActivated = false;
    int m_gotoEndCount = 0;
};
