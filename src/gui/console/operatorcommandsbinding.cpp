// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/operatorcommandsbinding.h"

#include "exchange/operatorcommands.h"
#include "exchange/readerdispatcher.h"
#include "gui/console/acceptchatdialog.h"
#include "gui/console/modalquestions.h"
#include "gui/console/popupmanager.h"
#include "gui/console/sessiondetails.h"
#include "gui/console/visitorspane.h"
#include "gui/storage/pushurldialog.h"
#include "gui/storage/pushurlmenu.h"
#include "model/sessions.h"
#include "util/codepage.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace {
// Caption of every information box these bindings show.
const char *const kCaption = "Guestlens";

// Yes and No map across; any other dialog answer maps to Cancel.
TAcceptAnswer AnswerOf(TAcceptChatDialog::TAnswer answer)
{
    switch (answer) {
    case TAcceptChatDialog::Yes:
        return TAcceptAnswer::Yes;
    case TAcceptChatDialog::No:
        return TAcceptAnswer::No;
    default:
        return TAcceptAnswer::Cancel;
    }
}

void BindDialogs(TOperatorCommands &commands, const TOperatorCommandWindows &windows)
{
    if (windows.AcceptDialog) {
        // The QPointer becomes null when the dialog is destroyed, so the stored callback can tell
        // a dialog that is gone from one that is still there.
        QPointer<TAcceptChatDialog> dialog = windows.AcceptDialog;
        commands.ConfirmAccept = [dialog](const TSession &session,
                                          std::function<void(TAcceptAnswer)> answer) {
            // With the dialog gone, the confirmation is answered Cancel at once, so the caller
            // still gets exactly one answer.
            if (!dialog) {
                answer(TAcceptAnswer::Cancel);
                return;
            }
            // The answer callback is moved into the dialog's reply. The string the dialog also
            // returns is dropped here.
            dialog->Ask(AcceptChatRequestOf(session),
                        [answer = std::move(answer)](TAcceptChatDialog::TAnswer a, const std::string &) {
                            answer(AnswerOf(a));
                        });
        };
    }
    if (windows.PushUrlDialog) {
        QPointer<TPushUrlDialog> dialog = windows.PushUrlDialog;
        const auto bringToFront = windows.BringToFront;
        commands.AskPushUrl = [dialog, bringToFront](std::function<void(const std::string &)> ok) {
            // Without the dialog, ok is never called and no address is pushed.
            if (!dialog)
                return;
            if (bringToFront)
                bringToFront();
            dialog->Ask(std::move(ok));
        };
    }
}
} // namespace

void BindOperatorCommands(TOperatorCommands &commands, const TOperatorCommandWindows &windows)
{
    BindDialogs(commands, windows);
    if (TChatWindowListener *chats = windows.ChatWindows) {
        commands.OpenChatWindow = [chats](TSession &session, const std::string &caption, bool newMessage) {
            // This is checked before the create call, so the new-message flag below goes only to a
            // window that was not open before it.
            const bool open = chats->HasChatForm(session);
            // Opens it minimised; an open window is refreshed with the two new lines.
            chats->CreateChatForm(session, 0, caption);
            if (!open)
                chats->SetChatFormNewMessage(session, newMessage);
        };
    }
    if (windows.SetStatusBarMessage) {
        // The command's code-page text is converted before it reaches the status bar.
        commands.SetStatusBarMessage = [set = windows.SetStatusBarMessage](const std::string &text) {
            set(FromCodePage(text));
        };
    }
    QPointer<QWidget> console = windows.Console;
    // Everything is captured by value. The console is held through a QPointer, so a destroyed
    // console gives the box a null parent.
    commands.ShowInformation = [console, questions = windows.Questions,
                                bringToFront = windows.BringToFront](const std::string &text) {
        if (bringToFront)
            bringToFront();
        // Without a questions object, a default TModalQuestions shows the box. It still writes to
        // stderr and skips the box when headless.
        TModalQuestions plain;
        (questions ? *questions : plain)
            .ShowInformation(console, QString::fromLatin1(kCaption), FromCodePage(text));
    };
    // This is copied as it stands, so an empty function stays empty; the popups' Decline below
    // checks for that.
    commands.RequestAnswered = windows.RequestAnswered;
}

void ConnectOperatorCommands(TVisitorsPane &pane, TOperatorCommands &commands, QObject *context)
{
    // commands is captured by reference and must live as long as context keeps these connections.
    // The double click passes true and the button below passes false, which the header pairs with
    // asking and accepting at once.
    QObject::connect(&pane, &TVisitorsPane::AcceptDialogRequested, context,
                     [&commands](const QString &id) { commands.AcceptChat(ToCodePage(id), true); });
    // "Accept a chat" disables itself until the panel is refreshed: the next update
    // shows whether the request is still open.
    QObject::connect(&pane, &TVisitorsPane::AcceptRequested, context, [&pane, &commands](const QString &id) {
        pane.Actions().btnAcceptChat->setEnabled(false);
        commands.AcceptChat(ToCodePage(id), false);
    });
    QObject::connect(&pane, &TVisitorsPane::InviteRequested, context,
                     [&commands](const QString &id, const QString &text) {
                         commands.actInviteForChatExecute(ToCodePage(id), ToCodePage(text));
                     });
    QObject::connect(&pane, &TVisitorsPane::InviteListRequested, context,
                     [&commands](const QStringList &ids) {
                         // Each id is converted to the code page before the whole list goes to the
                         // command.
                         std::vector<std::string> list;
                         for (const QString &id : ids)
                             list.push_back(ToCodePage(id));
                         commands.actInviteForChatList(list);
                     });
    QObject::connect(&pane, &TVisitorsPane::PushRequested, context,
                     [&commands](const QString &id, const QString &url) {
                         commands.btnPushUrlClick(ToCodePage(id), ToCodePage(url));
                     });
}

void ConnectOperatorCommands(TPopupManager &popups, TOperatorCommands &commands, QObject *context)
{
    QObject::connect(&popups, &TPopupManager::AcceptRequested, context,
                     [&commands](const std::string &id) { commands.AcceptChat(id, false); });
    QObject::connect(&popups, &TPopupManager::InformationRequested, context,
                     [&commands](const std::string &id) { commands.AcceptChat(id, true); });
    QObject::connect(&popups, &TPopupManager::DeclineRequested, context, [&commands](const std::string &id) {
        // Decline calls no command. It only reports the request as answered, and only when a
        // RequestAnswered callback is set.
        if (commands.RequestAnswered)
            commands.RequestAnswered(id);
    });
}

void ConnectPushUrlMenu(QMenu &pushUrlMenu, TOperatorCommands &commands, QObject *context)
{
    // PushUrlMenuIndex turns the chosen item into the index that PushUrlClick takes.
    QObject::connect(&pushUrlMenu, &QMenu::triggered, context,
                     [&commands](QAction *item) { commands.PushUrlClick(PushUrlMenuIndex(item)); });
}
