// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/chat/chatwindows.h"

#include "chat/charsetclass.h"
#include "exchange/consoleengine.h"
#include "gui/chat/chatwindow.h"
#include "gui/chat/phraselist.h"
#include "gui/console/modalquestions.h"
#include "model/sessions.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "util/codepage.h"
#include "util/gls_assert.h"
#include "util/utils.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

namespace {
// Passed as the unit name to each GlsAssert in this file, so a failed check names this module.
constexpr const char *kUnit = "chatwindows";
// Used as the caption of the transcript message boxes and of the send-error dialog, and as the
// name in the send-error line written to stderr.
const char *const kCaption = "Guestlens";
} // namespace

// The three shades are computed once here from the application palette's Window colour; nothing in
// this file recomputes them later. The sender is built from the moved channel and is owned through
// m_sender.
TChatWindows::TChatWindows(TChatWindowsContext context, TCommandChannel channel, QObject *parent)
    : QObject(parent), m_context(std::move(context)),
      m_sender(std::make_unique<TChatSender>(std::move(channel))),
      m_shades(ShadedColors(QApplication::palette().color(QPalette::Window)))
{
    // The sender's callbacks capture this; the sender is a member, so it is destroyed together
    // with the host.
    m_sender->OnPhraseSent = [this](const std::string &id, const std::string &phrase, const std::string &ts) {
        PhraseSent(id, phrase, ts);
    };
    // The failed tickets are passed on, so the window can put the texts of those lines back into
    // its input box.
    m_sender->OnPhraseFailed = [this](const std::string &id, const std::vector<uint64_t> &tickets) {
        PhraseFailed(id, tickets);
    };
}

// Detaches from the engine only if AttachTo ran, then deletes the windows that are still open.
// Entries for closed windows hold null QPointers, and deleting null does nothing.
TChatWindows::~TChatWindows()
{
    if (m_engine) {
        // The cast picks the TChatWindowListener base, so Unsubscribe gets the same reference that
        // AttachTo subscribed.
        m_engine->Dispatcher().Unsubscribe(static_cast<TChatWindowListener &>(*this));
        m_engine->SetChatInputQuery(nullptr);
    }
    // The windows call back into the host: they go first.
    for (auto &[id, window] : m_windows)
        delete window.data();
}

// Can be called once only: it registers the host as the dispatcher's listener and as the engine's
// chat-input query. The destructor undoes both.
void TChatWindows::AttachTo(TConsoleEngine &engine)
{
    GlsAssert(m_engine == nullptr, "chat windows attached twice!", kUnit);
    m_engine = &engine;
    engine.Dispatcher().Subscribe(static_cast<TChatWindowListener &>(*this));
    engine.SetChatInputQuery(this);
}

int32_t TChatWindows::ServerTimeOffset() const
{
    // An empty offset function counts as a server clock equal to the local one.
    return m_context.ServerTimeOffset ? m_context.ServerTimeOffset() : 0;
}

// ---- Finding and opening windows ---------------------------------------------------------

TChatWindow *TChatWindows::GetChatForm(const std::string &sessionId) const
{
    // A window that closed itself leaves its entry with a null QPointer, so data() returns null,
    // as for a session that never had a window.
    const auto it = m_windows.find(sessionId);
    return it == m_windows.end() ? nullptr : it->second.data();
}

TChatWindow *TChatWindows::GetChatForm(const TSession *session) const
{
    // Only this overload asserts; the string overload accepts any id and just returns null for an
    // unknown one.
    GlsAssert(session != nullptr, "session not assigned!", kUnit);
    return GetChatForm(session->SessionId);
}

bool TChatWindows::HasChatForm(const TSession &session)
{
    return GetChatForm(&session) != nullptr;
}

int TChatWindows::GetOpenCount() const
{
    int count = 0;
    // Entries for closed windows stay until the next OpenWindow erases them, so only non-null
    // pointers are counted. Example: entries for three sessions, one of whose windows has closed,
    // give 2.
    for (const auto &[id, window] : m_windows)
        count += window ? 1 : 0;
    return count;
}

TChatWindow *TChatWindows::OpenWindow(TSession &session, int charSetIndex, const std::string &caption)
{
    TChat *chat = session.GetChat();
    // Every window is filled from a chat, so a session without one is a caller error.
    GlsAssert(chat != nullptr, "chat not assigned!", kUnit);
    // An index outside the list falls back to the first character set. Example: with 5 sets, both
    // -1 and 7 become 0.
    if (charSetIndex < 0 || charSetIndex >= m_context.CharSets.GetCount())
        charSetIndex = 0;
    // Closed windows delete themselves; their entries go here, so that a long run with
    // thousands of chats keeps no trace of them.
    std::erase_if(m_windows, [](const auto &entry) { return entry.second.isNull(); });
    // The map entry is written before Fill and the lookup, so GetChatForm already finds the window
    // while they run.
    auto *window = new TChatWindow(*this, session.SessionId, m_context.CharSets);
    // This overwrites any entry for the same id; the callers reach here only when GetChatForm
    // found no open window.
    m_windows[session.SessionId] = window;
    window->Fill(*chat, &session, charSetIndex, caption, CannedPhrases());
    // Only the number of earlier chats is looked up when the window opens; their lines are fetched
    // only when withLines is true.
    LookupEarlierChats(*window, false);
    return window;
}

void TChatWindows::CreateChatForm(TSession &session, int charSetIndex, const std::string &caption)
{
    // An existing window is refreshed instead, so a session never gets a second window.
    if (GetChatForm(&session)) {
        UpdateChatForm(session);
        return;
    }
    OpenWindow(session, charSetIndex, caption)->showMinimized();
}

TChatWindow *TChatWindows::ShowChatForm(TSession &session)
{
    TChatWindow *window = GetChatForm(&session);
    if (!window) {
        // Opened with the session's stored character set and chat name, not with values from the
        // update reader.
        window = OpenWindow(session, session.CharSetIndex, session.GetChatName());
        // The window is marked as having a new message only when the chat holds more than two
        // phrases. Example: 3 phrases mark it, 2 do not.
        window->SetIsNewMessageReceived(session.GetChat()->GetPhrasesCount() > 2);
    }
    // Called for new and existing windows alike: restores from minimised, raises the window and
    // activates it.
    window->showNormal();
    window->raise();
    window->activateWindow();
    return window;
}

void TChatWindows::UpdateChatForm(TSession &session)
{
    TChatWindow *window = GetChatForm(&session);
    // Needs both a window and a chat; if the session has no chat, the window keeps what it shows.
    if (window && session.GetChat())
        window->UpdateFromChat(*session.GetChat(), &session, CannedPhrases());
}

void TChatWindows::SetChatFormNewMessage(TSession &session, bool received)
{
    if (TChatWindow *window = GetChatForm(&session))
        window->SetIsNewMessageReceived(received);
}

void TChatWindows::SetChatFormOffline(const std::string &sessionId, const std::string &caption,
                                      const TChatSnapshot &chat)
{
    if (TChatWindow *window = GetChatForm(sessionId))
        window->SetOffline(caption, chat);
}

void TChatWindows::CreateNewChat(TSession &session)
{
    // Returns early when a chat exists, so it is neither begun nor counted twice.
    if (session.GetChat())
        return;
    // The chat is begun under the operator's login. The statistics count it only when a statistics
    // object was supplied.
    session.CreateChat(m_context.Settings.GetOperatorLogin());
    if (m_context.Statistic)
        m_context.Statistic->IncreaseChats(1);
}

void TChatWindows::SetCharSetIndex(const std::string &sessionId, int index)
{
    // An id that is not in the session list is ignored, so no entry is created for an absent
    // session.
    if (m_context.Sessions.GetSessionById(sessionId))
        m_context.Sessions.SetCharSetIndex(sessionId, index);
}

bool TChatWindows::IsChatInputNonEmpty(const std::string &sessionId) const
{
    const TChatWindow *window = GetChatForm(sessionId);
    return window && window->IsInputNonEmpty();
}

std::vector<std::string> TChatWindows::CannedPhrases() const
{
    // Returns a copy of the settings list on every call, so later edits to the settings do not
    // change a list a window already holds.
    return m_context.Settings.CannedPhrases;
}

void TChatWindows::ShowCannedResponsesSetup()
{
    // Does nothing when the console supplied no setup callback.
    if (m_context.ShowCannedResponsesSetup)
        m_context.ShowCannedResponsesSetup();
}

// ---- Commands --------------------------------------------------------------------------------

uint64_t TChatWindows::SayPhrase(TChatWindow &window, const std::string &phrase)
{
    // Returns the sender's ticket for the line. If the send fails, PhraseFailed passes this ticket
    // back so the window can restore the text.
    return m_sender->SayPhrase(window.SessionId(), window.Data().ChatId, phrase);
}

void TChatWindows::PhraseSent(const std::string &sessionId, const std::string &phrase,
                              const std::string &timestamp)
{
    // The login is read on each delivery; it becomes the author of the added phrase, or the author
    // id and name of the offline row.
    const std::string login = m_context.Settings.GetOperatorLogin();
    TSession *session = m_context.Sessions.GetSessionById(sessionId);
    if (session && session->GetChat()) {
        try {
            // AddChatPhrase can throw; the catch below drops the line here and relies on the next
            // update to bring it.
            const TPhrase &added = session->AddChatPhrase(login, phrase, timestamp);
            // The history keeps the operator's lines too: the server's copy in the next
            // update is one the chat holds already, and the reader saves no such line.
            if (m_engine)
                m_engine->Reader().SaveOwnPhrase(session->GetChat()->ChatId, added);
        } catch (const std::exception &) {
            // The chat no longer lists the operator (a chat begun anew): the next update
            // brings the line.
        }
        // The window is refreshed whether or not the phrase was added, and the offline path is
        // skipped.
        UpdateChatForm(*session);
        return;
    }
    // The session left while the line was on its way: the window's copy gets it.
    if (TChatWindow *window = GetChatForm(sessionId))
        window->AddOwnRow(TChatRow{login, login, timestamp, ToCodePage(GetTextFromHTMLEntities(phrase))});
}

void TChatWindows::PhraseFailed(const std::string &sessionId, const std::vector<uint64_t> &tickets)
{
    // A window that has closed gets nothing back, but the error dialog is still shown.
    TChatWindow *window = GetChatForm(sessionId);
    if (window)
        window->RestoreInput(tickets);
    // Given a null window, the dialog has no parent and opens application-modal instead of
    // window-modal.
    ShowSendError(window);
}

void TChatWindows::ShowSendError(QWidget *parent)
{
    // The failure is written to stderr before the dialog opens, so it is recorded even if the
    // dialog is never seen.
    std::fprintf(stderr, "convowick: %s: Message could not be sent\n", kCaption);
    OpenSendErrorDialog(parent);
}

void TChatWindows::SendTranscript(TChatWindow &window)
{
    // A window without a chat id (0) sends nothing and shows no message.
    if (window.Data().ChatId == 0)
        return;
    // The QPointer turns null if the window closes before the answer arrives, and the message
    // boxes then get a null parent.
    QPointer<TChatWindow> target(&window);
    m_sender->SendTranscript(window.Data().ChatId, [this, target](bool sent, const std::string &) {
        // A local TModalQuestions is used when the context supplies none; it exists only for this
        // callback.
        TModalQuestions fallback;
        TModalQuestions &questions = m_context.Questions ? *m_context.Questions : fallback;
        if (sent)
            questions.ShowInformation(target, QString::fromLatin1(kCaption),
                                      QStringLiteral("Chat transcript sent successfully."));
        else
            questions.ShowError(target, QString::fromLatin1(kCaption),
                                QStringLiteral("Chat transcript sending failed."));
        // The status bar text is set only when the console supplied a setter.
        if (m_context.SetStatusBarMessage)
            m_context.SetStatusBarMessage(QStringLiteral("Chat transcript sending ") +
                                          (sent ? QStringLiteral("successfull") : QStringLiteral("failed")) +
                                          QStringLiteral("."));
    });
}

void TChatWindows::LookupEarlierChats(TChatWindow &window, bool withLines)
{
    // Without a database file no lookup starts, and the window's earlier-chats count is left
    // unset.
    if (m_context.DatabaseFile.isEmpty())
        return;
    QPointer<TChatWindow> target(&window);
    StartEarlierChatsLookup(m_context.DatabaseFile, window.VisitorKey(), withLines, &window,
                            [target, withLines](const TEarlierChatsResult &result) {
                                // A result that arrives after the window has closed is dropped.
                                if (!target)
                                    return;
                                target->SetEarlierChatsCount(result.Count);
                                // The lines are passed to the window only for a lookup that asked
                                // for them; otherwise just the count is set.
                                if (withLines)
                                    target->ShowEarlierChats(result.Chats);
                            });
}

QWidget *OpenSendErrorDialog(QWidget *parent)
{
    // With a null parent the dialog is top-level; with a parent it is that window's child.
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("SendErrorDialog"));
    // The dialog deletes itself once closed, so the returned pointer must not be used after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QString::fromLatin1(kCaption));
    auto *group = new QGroupBox(QStringLiteral(" Error "));
    auto *message = new QLabel(QStringLiteral("Message could not be sent"));
    message->setAlignment(Qt::AlignCenter);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(message);
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setDefault(true);
    // The Close button accepts the dialog, which closes it and therefore deletes it.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(group);
    layout->addWidget(close, 0, Qt::AlignCenter);
    // The fixed size constraint sizes the dialog to its contents and keeps it from being resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Window-modal blocks only the parent chat window; with no parent the whole application is
    // blocked.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // open() returns at once, so this function returns while the dialog is still showing.
    dialog->open();
    return dialog;
}
