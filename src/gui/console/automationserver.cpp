// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/automationserver.h"

#include "gui/chat/chatwindow.h"
#include "gui/chat/phraselist.h"
#include "gui/console/acceptchatdialog.h"
#include "gui/console/mainwindow.h"
#include "gui/console/popupmanager.h"
#include "gui/console/popupwindow.h"
#include "gui/console/sessiondetails.h"
#include "gui/console/statusbar.h"
#include "gui/console/visitorsmodel.h"
#include "gui/console/visitorspane.h"
#include "gui/setup/firststartwizard.h"
#include "util/codepage.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <map>
#include <sys/stat.h>

namespace {

// A request line longer than this is not one of ours: the client is dropped.
constexpr qint64 kMaxLineBytes = 1 << 20;

// Whatever fields the handler put in the reply are kept and "ok": true is added to them; an "ok"
// key already there is overwritten.
QJsonObject Ok(QJsonObject reply = {})
{
    reply.insert(QStringLiteral("ok"), true);
    return reply;
}

// Every failure has the same two keys, so Wizard can test "ok" on a click's reply and pass a
// refused click through unchanged.
QJsonObject Failed(const QString &error)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

// A missing key or a value that is not a string gives an empty QString, so a request without "sid"
// or "text" goes on with an empty value instead of failing here.
QString Str(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toString();
}

// The top-level windows of a type that pass the test, in the application's order.
template <typename T> std::vector<T *> Windows(const std::function<bool(T *)> &accept = {})
{
    std::vector<T *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // qobject_cast gives null for widgets of any other class, so the test only ever sees
        // windows of type T; an empty accept function takes each of them.
        if (auto *t = qobject_cast<T *>(w); t && (!accept || accept(t)))
            found.push_back(t);
    }
    return found;
}

TChatWindow *ChatWindowOf(const QString &sid)
{
    // The chat windows keep their session id as the code page's std::string, so the QString from
    // the request is converted before comparing; when several windows match, the first in
    // application order is used.
    const std::string id = ToCodePage(sid);
    const auto found = Windows<TChatWindow>([&id](TChatWindow *w) { return w->SessionId() == id; });
    return found.empty() ? nullptr : found.front();
}

// A click as the mouse makes it: nothing happens on a control that is disabled or
// hidden from the operator.
QJsonObject Click(QAbstractButton *button, const QString &what)
{
    // The reply names the control through what, so the client learns which press was refused.
    if (!button || !button->isEnabled())
        return Failed(what + QStringLiteral(" is disabled"));
    // click() emits the button's signals as a mouse click would, so slots connected directly to
    // them have already run when Ok() is returned.
    button->click();
    return Ok();
}

const char *PopupKindName(TPopupKind kind)
{
    // Gives each kind the text used in the "kind" field of the "popups" reply; a value that
    // matches no case falls out of the switch and becomes "unknown".
    switch (kind) {
    case TPopupKind::NewUser:
        return "new-user";
    case TPopupKind::NewPage:
        return "new-page";
    case TPopupKind::UserLeft:
        return "user-left";
    case TPopupKind::ChatRequest:
        return "chat-request";
    }
    return "unknown";
}

} // namespace

TAutomationServer::TAutomationServer(QObject *parent) : QObject(parent) {}

TAutomationServer::~TAutomationServer() = default;

bool TAutomationServer::Listen(const QString &name, QString *error)
{
    // The server is a child of this object and is deleted with it.
    m_server = new QLocalServer(this);
    // UserAccessOption limits access to the socket to the user who runs the console.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only a socket a killed run left behind is removed, never a file given by mistake.
    const QString path = name.contains(QLatin1Char('/')) ? name : QDir(QDir::tempPath()).filePath(name);
    struct stat info = {};
    // lstat does not follow symbolic links, so a link that points to a socket is not removed;
    // removeServer runs only when the path itself is a socket.
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode))
        QLocalServer::removeServer(name);
    // On failure the server's errorString goes back through error, and the connection handler is
    // never connected.
    if (!m_server->listen(name)) {
        *error = QStringLiteral("The automation socket %1 cannot be opened: %2")
                     .arg(name, m_server->errorString());
        return false;
    }
    // Connected only after listen succeeded, so connections are handled only on a server that is
    // listening.
    connect(m_server, &QLocalServer::newConnection, this, &TAutomationServer::NewConnection);
    return true;
}

void TAutomationServer::NewConnection()
{
    // All pending clients are taken in one loop, because one newConnection signal can stand for
    // several of them.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // The socket stays a child of the server until its client goes away, and is then deleted
        // by the event loop.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Each client is read on its own; the lambda keeps the socket pointer, and the socket
        // lives until deleteLater runs.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadLines(socket); });
    }
}

void TAutomationServer::ReadLines(QLocalSocket *socket)
{
    // Only complete lines are handled; a partial request stays buffered until a later readyRead
    // brings its newline.
    while (socket->canReadLine()) {
        // trimmed() drops the newline and any carriage return, so a client may end its lines with
        // \r\n; a blank line gets no reply.
        const QByteArray line = socket->readLine().trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
        // A line that does not parse, or parses to an array or a scalar, is answered with a
        // failure instead of being dropped, so each non-blank line gets exactly one reply, in the
        // order of the requests.
        const QJsonObject reply =
            doc.isObject() ? Handle(doc.object())
                           : Failed(QStringLiteral("not a JSON object: ") + parseError.errorString());
        // Compact JSON has no newline inside it, so the one newline appended keeps the rule of one
        // reply per line.
        socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
    }
    // Once every full line is read, what is left is an unfinished line; past 1 << 20 = 1048576
    // bytes the client is dropped instead of being buffered without limit.
    if (socket->bytesAvailable() > kMaxLineBytes)
        socket->disconnectFromServer();
}

void TAutomationServer::SetPopupManager(TPopupManager *popups)
{
    // Kept in a QPointer, which turns null when the manager is destroyed, so close_popups then
    // fails instead of reaching a deleted object.
    m_popups = popups;
}

QJsonObject TAutomationServer::Handle(const QJsonObject &request)
{
    // An absent or non-string "cmd" gives an empty name, which ends in "unknown command: ".
    const QString cmd = Str(request, "cmd");
    // The commands up to close_chat find their windows among the top-level widgets, so they work
    // before the main window is set, which the wizard needs.
    if (cmd == QLatin1String("wizard"))
        return Wizard(request);
    if (cmd == QLatin1String("popups"))
        return Popups();
    if (cmd == QLatin1String("chats"))
        return Chats();
    if (cmd == QLatin1String("memory"))
        return Memory();
    if (cmd == QLatin1String("close_popups")) {
        if (!m_popups)
            return Failed(QStringLiteral("no popups yet"));
        m_popups->CloseAllPopups();
        return Ok();
    }
    if (cmd == QLatin1String("popup"))
        return PopupClick(request);
    if (cmd == QLatin1String("accept_dialog"))
        return AcceptDialog(request);
    if (cmd == QLatin1String("say"))
        return Say(request);
    if (cmd == QLatin1String("close_chat"))
        return CloseChat(request);
    // The rest needs the main window.
    if (!m_window)
        return Failed(QStringLiteral("the main window is not there yet"));
    if (cmd == QLatin1String("state"))
        return State();
    if (cmd == QLatin1String("tree"))
        return Tree();
    if (cmd == QLatin1String("push"))
        return Push(request);
    if (cmd == QLatin1String("action"))
        return Action(request);
    return Failed(QStringLiteral("unknown command: ") + cmd);
}

// ---- What the windows show ---------------------------------------------------------------

QJsonObject TAutomationServer::State() const
{
    const TConsoleStatusBar *bar = m_window->StatusBar();
    return Ok({{QStringLiteral("tooltip"), m_window->TrayToolTip()},
               {QStringLiteral("status"), bar->StatusText()},
               {QStringLiteral("connection"), bar->ConnectionText()},
               {QStringLiteral("message"), bar->Message()},
               {QStringLiteral("visible"), m_window->isVisible()}});
}

QJsonObject TAutomationServer::Memory() const
{
    // A map sorted by class name counts the top-level widgets, hidden ones too; two chat windows
    // and one dialog, for example, give a count of 2 and a count of 1 under their class names.
    std::map<QString, int> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        ++windows[QString::fromLatin1(w->metaObject()->className())];
    QJsonObject byClass;
    for (const auto &[name, count] : windows)
        byClass.insert(name, count);
    QJsonObject reply{{QStringLiteral("windows"), byClass}};
    // heap_in_use is left out both when no reading was set and when the reading returns nothing,
    // so a client must treat the key as optional.
    if (const std::optional<double> inUse = m_heapReading ? m_heapReading() : std::nullopt)
        reply.insert(QStringLiteral("heap_in_use"), *inUse);
    return Ok(reply);
}

QJsonObject TAutomationServer::Tree() const
{
    const QAbstractItemModel *model = m_window->VisitorsTreeView()->model();
    QJsonArray rows;
    // Only the model's top-level rows are visited; the rows under a session are never read.
    for (int r = 0; r < model->rowCount(); ++r) {
        // The sessions: the rows under them are their pages and keywords.
        if (model->index(r, 0).data(TVisitorsModel::KindRole).toInt() != static_cast<int>(TNodeKind::Session))
            continue;
        QJsonArray cells;
        // Each column's display text becomes one cell, in column order.
        for (int c = 0; c < model->columnCount(); ++c)
            cells.append(model->index(r, c).data(Qt::DisplayRole).toString());
        const QModelIndex first = model->index(r, 0);
        // The sid comes from SessionIdRole of column 0, the same role that Push matches against.
        rows.append(QJsonObject{{QStringLiteral("sid"), first.data(TVisitorsModel::SessionIdRole).toString()},
                                {QStringLiteral("cells"), cells}});
    }
    return Ok({{QStringLiteral("rows"), rows}});
}

QJsonObject TAutomationServer::Popups() const
{
    QJsonArray list;
    // Only shown popups are listed, in application order; "accept" tells whether the Accept button
    // is enabled, not whether the popup is a chat request.
    for (TPopupWindow *p : Windows<TPopupWindow>([](TPopupWindow *w) { return w->isVisible(); })) {
        list.append(QJsonObject{{QStringLiteral("sid"), FromCodePage(p->SessionId())},
                                {QStringLiteral("kind"), QLatin1String(PopupKindName(p->Kind()))},
                                {QStringLiteral("heading"), p->Heading()->text()},
                                {QStringLiteral("title"), p->Title()->text()},
                                {QStringLiteral("line2"), p->Line2()->text()},
                                {QStringLiteral("line3"), p->Line3()->text()},
                                {QStringLiteral("accept"), p->AcceptButton()->isEnabled()}});
    }
    return Ok({{QStringLiteral("popups"), list}});
}

QJsonObject TAutomationServer::Chats() const
{
    QJsonArray list;
    // Hidden chat windows are left out; a minimised window is still listed, with "minimized" true.
    for (TChatWindow *w : Windows<TChatWindow>([](TChatWindow *c) { return c->isVisible(); })) {
        QJsonArray lines;
        const QAbstractItemModel *model = w->PhraseList()->model();
        // The lines are the display texts of the phrase list's first column, from top to bottom.
        for (int r = 0; r < model->rowCount(); ++r)
            lines.append(model->index(r, 0).data(Qt::DisplayRole).toString());
        list.append(QJsonObject{{QStringLiteral("sid"), FromCodePage(w->SessionId())},
                                {QStringLiteral("caption"), w->windowTitle()},
                                {QStringLiteral("chat"), w->Data().ChatId},
                                {QStringLiteral("finished"), w->Data().IsFinished},
                                {QStringLiteral("offline"), w->Data().IsOffline},
                                {QStringLiteral("input"), w->Text()->isEnabled()},
                                {QStringLiteral("minimized"), w->isMinimized()},
                                {QStringLiteral("lines"), lines}});
    }
    return Ok({{QStringLiteral("chats"), list}});
}

// ---- What the operator does -------------------------------------------------------------

QJsonObject TAutomationServer::Wizard(const QJsonObject &request)
{
    // When more than one wizard is shown, only the first is worked.
    const auto wizards = Windows<TFirstStartWizard>([](TFirstStartWizard *w) { return w->isVisible(); });
    if (wizards.empty())
        return Failed(QStringLiteral("no first-start wizard is open"));
    TFirstStartWizard &wizard = *wizards.front();
    // At most one "Next >" is pressed, and a refused press ends the command with its failure; the
    // fields below are then filled on whatever page is showing.
    if (!wizard.IsLastPageSelected()) {
        if (QJsonObject r = Click(wizard.btnNextOrFinish, QStringLiteral("\"Next >\""));
            !r.value(QStringLiteral("ok")).toBool())
            return r;
    }
    wizard.editServer->setText(Str(request, "server"));
    wizard.editLogin->setText(Str(request, "login"));
    wizard.editPassword->setText(Str(request, "password"));
    // The confirmation field gets the same password, so the two always match.
    wizard.editConfirm->setText(Str(request, "password"));
    // The same button finishes the wizard when it is pressed on the last page.
    return Click(wizard.btnNextOrFinish, QStringLiteral("\"Finish\""));
}

QJsonObject TAutomationServer::PopupClick(const QJsonObject &request)
{
    const std::string sid = ToCodePage(Str(request, "sid"));
    // Only shown chat-request popups of that session are candidates; when several match, the last
    // in application order is clicked.
    const auto popups = Windows<TPopupWindow>([&sid](TPopupWindow *p) {
        return p->isVisible() && p->Kind() == TPopupKind::ChatRequest && p->SessionId() == sid;
    });
    if (popups.empty())
        return Failed(QStringLiteral("no chat request popup of that session"));
    TPopupWindow *popup = popups.back();
    const QString part = Str(request, "part");
    if (part == QLatin1String("accept"))
        return Click(popup->AcceptButton(), QStringLiteral("Accept"));
    if (part == QLatin1String("information"))
        return Click(popup->InformationButton(), QStringLiteral("Information"));
    if (part == QLatin1String("decline"))
        return Click(popup->DeclineButton(), QStringLiteral("Decline"));
    return Failed(QStringLiteral("part must be accept, information or decline"));
}

QJsonObject TAutomationServer::AcceptDialog(const QJsonObject &request)
{
    // The dialog is found among the shown windows, whoever opened it; when there are several, the
    // first is clicked.
    const auto dialogs = Windows<TAcceptChatDialog>([](TAcceptChatDialog *d) { return d->isVisible(); });
    if (dialogs.empty())
        return Failed(QStringLiteral("the accept-chat dialog is not open"));
    const QString button = Str(request, "button");
    if (button == QLatin1String("accept"))
        return Click(dialogs.front()->StartChatButton(), QStringLiteral("the start button"));
    if (button == QLatin1String("close"))
        return Click(dialogs.front()->CloseButton(), QStringLiteral("Close"));
    return Failed(QStringLiteral("button must be accept or close"));
}

QJsonObject TAutomationServer::Say(const QJsonObject &request)
{
    TChatWindow *window = ChatWindowOf(Str(request, "sid"));
    if (!window)
        return Failed(QStringLiteral("no chat window of that session"));
    // Checked before typing, so a disabled box keeps its text; a disabled Send button is refused
    // later by Click.
    if (!window->Text()->isEnabled())
        return Failed(QStringLiteral("the chat window's input box is disabled"));
    // setPlainText replaces whatever the operator had typed in the box.
    window->Text()->setPlainText(Str(request, "text"));
    return Click(window->SendButton(), QStringLiteral("Send"));
}

QJsonObject TAutomationServer::CloseChat(const QJsonObject &request)
{
    TChatWindow *window = ChatWindowOf(Str(request, "sid"));
    if (!window)
        return Failed(QStringLiteral("no chat window of that session"));
    // close() goes through the window's own close handling as the close box would, and the reply
    // is Ok whether or not the window accepts being closed.
    window->close();
    return Ok();
}

QJsonObject TAutomationServer::Push(const QJsonObject &request)
{
    QTreeView *view = m_window->VisitorsTreeView();
    const QAbstractItemModel *model = view->model();
    const QString sid = Str(request, "sid");
    // A linear search through the top-level rows compares the sid, as a QString, with each row's
    // SessionIdRole.
    int row = 0;
    while (row < model->rowCount() &&
           model->index(row, 0).data(TVisitorsModel::SessionIdRole).toString() != sid)
        ++row;
    // row equals rowCount only when the loop ran past the last row without a match.
    if (row == model->rowCount())
        return Failed(QStringLiteral("the session is not in the tree"));
    // The session is chosen by making its row current, and only then are the push box and button
    // worked.
    view->setCurrentIndex(model->index(row, 0));
    TSessionActionsPanel &actions = m_window->VisitorsPane()->Actions();
    actions.PushUrlPage->setText(Str(request, "url"));
    return Click(actions.btnPushUrl, QStringLiteral("\"Push!\""));
}

QJsonObject TAutomationServer::Action(const QJsonObject &request)
{
    const QString name = Str(request, "name");
    // findChild looks through all the main window's descendants by object name, so N is an
    // objectName such as actOnline, not a menu text.
    auto *action = m_window->findChild<QAction *>(name);
    // An empty name is refused because findChild with an empty name matches any object, which
    // would trigger an arbitrary action.
    if (!action || name.isEmpty())
        return Failed(QStringLiteral("no action named ") + name);
    if (!action->isEnabled())
        return Failed(name + QStringLiteral(" is disabled"));
    // trigger() runs the action's handlers as a menu choice would, and it also toggles a checkable
    // action.
    action->trigger();
    return Ok();
}
