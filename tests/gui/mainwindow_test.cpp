// SPDX-License-Identifier: GPL-3.0-or-later
#include "console_fixture.h"

#include "gui/console/demoserver.h"
#include "gui/console/desktopintegration.h"
#include "gui/console/formsettings.h"
#include "gui/console/statusbar.h"
#include "gui/console/traypicture.h"
#include "storage/sessiondb.h"
#include "util/inifile.h"
#include "util/utils.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QPixmap>
#include <QSplitter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <map>

namespace {

QImage IconImage(const QIcon &icon, int size)
{
    return icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A picture as it comes back out of an icon (pixmaps may store it premultiplied).
QImage AsIcon(const QImage &image)
{
    return QPixmap::fromImage(image).toImage().convertToFormat(QImage::Format_ARGB32);
}

// An action of the window's menus, found as the window's other users find it.
QAction *Action(const QWidget &window, const char *name)
{
    QAction *action = window.findChild<QAction *>(QLatin1String(name));
    EXPECT_TRUE(action) << name;
    return action;
}

class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        console = std::make_unique<TConsoleProfile>(dir.path());
        console->SetAccount("operator", "127.0.0.1:9");
    }

    QTemporaryDir dir;
    std::unique_ptr<TConsoleProfile> console;
};

} // namespace

TEST_F(MainWindow, StatusChoicesChangeTrayPictureToolTipAndStatusBar)
{
    console->settings->StatusOnStartup = 1;
    auto form = console->CreateForm();
    ASSERT_TRUE(form);
    // Start-up: "Connecting..." until the server confirms.
    EXPECT_EQ(form->OperatorStatus(), TOperatorStatus::ConnectingOnline);
    EXPECT_EQ(form->StatusBar()->StatusText(), QStringLiteral("Connecting..."));
    EXPECT_TRUE(form->TrayToolTip().startsWith(QStringLiteral("Connecting...\r\n")));

    const struct
    {
        const char *action;
        TOperatorStatus status;
        const char *caption;
    } cases[] = {{"actOnline", TOperatorStatus::Online, "Online"},
                 {"actInvisible", TOperatorStatus::Invisible, "Invisible"},
                 {"actOffline", TOperatorStatus::Offline, "Offline"},
                 {"actInvisible", TOperatorStatus::Invisible, "Invisible"}};
    std::map<TOperatorStatus, QImage> pictures;
    for (const auto &c : cases) {
        Action(*form, c.action)->trigger();
        EXPECT_EQ(form->OperatorStatus(), c.status) << c.caption;
        EXPECT_EQ(form->StatusBar()->StatusText(), QLatin1String(c.caption));
        EXPECT_EQ(form->TrayToolTip(),
                  QLatin1String(c.caption) +
                      QStringLiteral("\r\n  Session users: 0  \r\n  Filtered users: 0  "));
        // Exactly the chosen status is checked in the menus.
        for (const char *name : {"actOnline", "actOffline", "actInvisible"})
            EXPECT_EQ(Action(*form, name)->isChecked(), std::string(name) == c.action) << c.caption;
        // Each status has its own tray picture, the same each time it comes back.
        const QImage picture = IconImage(form->TrayIcon(), 16);
        if (const auto seen = pictures.find(c.status); seen != pictures.end()) {
            EXPECT_EQ(picture, seen->second) << c.caption;
        }
        for (const auto &[status, other] : pictures) {
            if (status != c.status) {
                EXPECT_NE(picture, other) << c.caption;
            }
        }
        pictures[c.status] = picture;
    }
    // The status menu of the status bar holds the same three choices.
    const QList<QAction *> menu = form->StatusMenu()->actions();
    ASSERT_EQ(menu.size(), 3);
    EXPECT_EQ(menu[0]->text(), QStringLiteral("Offline"));
    EXPECT_EQ(menu[1]->text(), QStringLiteral("Online"));
    EXPECT_EQ(menu[2]->text(), QStringLiteral("Invisible"));
    menu[1]->trigger();
    EXPECT_EQ(form->OperatorStatus(), TOperatorStatus::Online);
}

TEST_F(MainWindow, FailedPollShowsErrorMarkAndStatusPicture)
{
    auto form = console->CreateForm();
    ASSERT_TRUE(form);
    form->SetStatusOnline();
    form->Engine().SetLastUpdateSuccess(false);
    form->UpdateTrayIcon();
    const TTrayState failed{TOperatorStatus::Online, false, form->Engine().IsUpdating(), 0, 0};
    EXPECT_EQ(IconImage(form->TrayIcon(), 22), AsIcon(PaintTrayPicture(failed, 22)));
    QImage expected = StatusPicture(TOperatorStatus::Online, 22);
    DrawErrorMarkOnBitmap(expected);
    if (form->Engine().IsUpdating())
        DrawUpdateMarkOnBitmap(expected);
    EXPECT_EQ(IconImage(form->TrayIcon(), 22), AsIcon(expected));

    // Going offline marks the last update as successful again and clears the message.
    form->SetStatusBarMessage(QStringLiteral("Server not found"));
    form->SetStatusOffline();
    EXPECT_TRUE(form->Engine().GetLastUpdateSuccess());
    EXPECT_TRUE(form->StatusBarMessage().isEmpty());
}

TEST_F(MainWindow, StatusMessagesLeaveDumpFilesOnlyWhileDebugging)
{
    auto form = console->CreateForm();
    ASSERT_TRUE(form);
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    form->SetStatusBarMessage(QStringLiteral("no debug folder yet"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("debug")));
    form->SetStatusBarMessage(QStringLiteral("Read timed out"));
    form->SetStatusBarMessage(QString());
    const QStringList dumps =
        QDir(dir.filePath(QStringLiteral("debug"))).entryList({QStringLiteral("*-error.txt")}, QDir::Files);
    QDir::setCurrent(previous);
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_EQ(dumps[0], QStringLiteral("20261213100000-error.txt"));
    QFile dump(dir.filePath(QStringLiteral("debug/")) + dumps[0]);
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_EQ(dump.readAll(), QByteArray("Read timed out\r\n"));
    EXPECT_TRUE(form->StatusBarMessage().isEmpty());
}

TEST_F(MainWindow, ExitAsksOnlyWhenSetUpToAndNoMeansNo)
{
    auto form = console->CreateForm();
    ASSERT_TRUE(form);
    const QString title = form->windowTitle();

    console->settings->ConfirmOnExit = true;
    console->questions.Answer = false;
    Action(*form, "actApplicationClose")->trigger();
    EXPECT_EQ(console->questions.Asked, 1);
    EXPECT_EQ(console->questions.LastCaption, QStringLiteral("Exit"));
    EXPECT_EQ(console->questions.LastText, QStringLiteral("Do you want to close this Session?"));
    EXPECT_EQ(form->windowTitle(), title);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(form->IsClosing());
    // The close box asks the same question.
    form->show();
    EXPECT_FALSE(form->close());
    EXPECT_EQ(console->questions.Asked, 2);

    console->questions.Answer = true;
    Action(*form, "actApplicationClose")->trigger();
    EXPECT_EQ(console->questions.Asked, 3);
    EXPECT_EQ(form->windowTitle(), title + QStringLiteral(" (shutdowning...)"));
    EXPECT_FALSE(form->isEnabled());
    EXPECT_TRUE(form->IsClosing());
    // Once closing, later questions are answered yes without asking.
    EXPECT_TRUE(form->ConfirmExit());
    EXPECT_EQ(console->questions.Asked, 3);
}

TEST_F(MainWindow, SessionEndAndNoConfirmationCloseWithoutAQuestion)
{
    auto form = console->CreateForm();
    ASSERT_TRUE(form);
    console->settings->ConfirmOnExit = false;
    EXPECT_TRUE(form->ConfirmExit());
    console->settings->ConfirmOnExit = true;
    form->SessionEnd();
    EXPECT_TRUE(form->IsSessionEnding());
    EXPECT_TRUE(form->ConfirmExit());
    EXPECT_EQ(console->questions.Asked, 0);
}

TEST_F(MainWindow, MyAccountOpensTheServersLoginPage)
{
    console->settings->SetServerName("support.example.com/gls//");
    auto form = console->CreateForm();
    ASSERT_TRUE(form);
    QString opened;
    SetOpenUrlHandler([&opened](const QString &url) { opened = url; });
    Action(*form, "actMyAccount")->trigger();
    SetOpenUrlHandler({});
    EXPECT_EQ(opened, QStringLiteral("http://support.example.com/gls/login.php"));
}

TEST_F(MainWindow, LayoutIsSavedAndRestoredOnTheNextStart)
{
    {
        auto form = console->CreateForm();
        ASSERT_TRUE(form);
        form->show();
        // Room for the visitors pane with its details and actions.
        form->setGeometry(40, 50, 1100, 700);
        form->VisitorsTreeView()->header()->resizeSection(0, 210);
        form->VisitorsTreeView()->header()->resizeSection(3, 5); // below the minimum
        form->showMaximized();
        form->SetActionPanelVisible(false);
        console->Close(form);
    }
    TIniFile ini(console->profile.ConfigIniPath());
    EXPECT_EQ(ini.ReadInteger("MainFormFull", "WindowState", -1), 2);
    EXPECT_EQ(ini.ReadInteger("MainFormFull", "Left", -1), 40);
    EXPECT_EQ(ini.ReadBool("MainFormFull", "ActionPanelVisible", true), false);
    EXPECT_EQ(ini.ReadInteger("VirtualStringTreeSimple", "Count", 0), 5);
    EXPECT_EQ(ini.ReadInteger("VirtualStringTreeSimple", "0", 0), 210);
    EXPECT_EQ(ini.ReadInteger("VirtualStringTreeSimple", "3", 0), 10);
    // Hiding the panel of a maximised window narrows the normal width it restores to.
    EXPECT_EQ(ini.ReadInteger("MainFormFull", "Width", 0), 1100 - 409);

    // A missing width gives the narrowest column; extra counts are ignored.
    ini.WriteInteger("VirtualStringTreeSimple", "Count", 9);
    ini.DeleteKey("VirtualStringTreeSimple", "1");

    TConsoleProfile again(dir.path());
    auto form = again.CreateForm();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    EXPECT_FALSE(form->ActionPanelVisible());
    EXPECT_EQ(form->VisitorsTreeView()->header()->sectionSize(0), 210);
    EXPECT_EQ(form->VisitorsTreeView()->header()->sectionSize(1), 10);
    form->show();
    form->showNormal();
    EXPECT_EQ(form->geometry(), QRect(40, 50, 1100 - 409, 700));
}

TEST_F(MainWindow, DatabaseThatCannotBeOpenedIsReported)
{
    // A folder where the database file should be.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("db/stats.db")));
    QString error;
    auto form = console->CreateForm(&error);
    EXPECT_FALSE(form);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to open database"))) << error.toStdString();
}

TEST_F(MainWindow, RunningPollShowsUpdateMarkAndFailedPollTheErrorMark)
{
    // A server that takes the request and never answers keeps the poll running; one
    // that closes at once makes it fail.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    bool hangUp = false;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection()) {
            held << socket;
            if (hangUp)
                socket->abort();
        }
    });
    console->settings->SetServerName("127.0.0.1:" + std::to_string(silent.serverPort()));
    console->settings->StatusOnStartup = 1;
    auto form = console->CreateForm();
    ASSERT_TRUE(form);
    form->Engine().Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Engine().IsUpdating(); }, 5000));
    QImage expected = StatusPicture(TOperatorStatus::ConnectingOnline, 16);
    DrawUpdateMarkOnBitmap(expected);
    EXPECT_EQ(IconImage(form->TrayIcon(), 16), AsIcon(expected));

    // The server hangs up: the poll fails, its message reaches the status bar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.isEmpty(); }, 5000));
    hangUp = true; // the HTTP client tries again on a fresh connection; those go too
    for (QTcpSocket *socket : held)
        socket->abort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Engine().IsUpdating(); }, 5000));
    EXPECT_FALSE(form->Engine().GetLastUpdateSuccess());
    EXPECT_FALSE(form->StatusBarMessage().isEmpty());
    QImage failed = StatusPicture(TOperatorStatus::ConnectingOnline, 16);
    DrawErrorMarkOnBitmap(failed);
    if (form->Engine().IsUpdating())
        DrawUpdateMarkOnBitmap(failed);
    EXPECT_EQ(IconImage(form->TrayIcon(), 16), AsIcon(failed));
    console->Close(form);
}

TEST_F(MainWindow, PollsTheSimulatorAndCountsItsVisitors)
{
    TDemoServer server;
    QString error;
    if (!server.Start(QStringLiteral(CONVOWICK_BIN_DIR), &error))
        GTEST_SKIP() << error.toStdString();
    console->SetAccount("demo", server.ServerName().toStdString(), "demo");
    auto form = console->CreateForm();
    ASSERT_TRUE(form);
    form->Engine().Start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return form->OperatorStatus() == TOperatorStatus::Online &&
                   form->Engine().Sessions().GetCount() > 0;
        },
        15000))
        << form->StatusBarMessage().toStdString();
    const int sessions = form->Engine().Sessions().GetCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Engine().IsUpdating(); }, 5000));
    const int now = form->Engine().Sessions().GetCount();
    EXPECT_TRUE(
        form->TrayToolTip().startsWith(QStringLiteral("Online\r\n  Session users: ") + QString::number(now)))
        << form->TrayToolTip().toStdString() << " (" << sessions << ")";
    EXPECT_EQ(IconImage(form->TrayIcon(), 16),
              AsIcon(PaintTrayPicture(
                  {TOperatorStatus::Online, true, false, now, form->GetFilteredSessionsCount()}, 16)));
    EXPECT_TRUE(form->StatusBarMessage().isEmpty());
    console->Close(form);
}

TEST_F(MainWindow, EscapeHidesTheConsoleAndTheTrayMenuShowsItAgain)
{
    auto form = console->CreateForm();
    ASSERT_TRUE(form);
    form->ShowApplication();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form->VisitorsTreeView(), Qt::Key_Escape);
    // Without a notification area (as here) hiding means an ordinary minimised window.
    const bool hidden = form->HasTray() ? !form->isVisible() : form->isMinimized();
    EXPECT_TRUE(hidden);
    Action(*form, "actRestore")->trigger();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
}

// The keyboard reaches the visitors at once: the tree has the focus when the window
// shows (not the search box, whose cursor would blink all day).
TEST_F(MainWindow, TheVisitorsTreeHasTheFocusWhenTheWindowShows)
{
    auto form = console->CreateForm();
    ASSERT_TRUE(form);
    form->ShowApplication();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const QWidget *focus = QApplication::focusWidget();
    EXPECT_EQ(focus, form->VisitorsTreeView())
        << "focus on " << (focus ? focus->objectName().toStdString() : "none");
}

// Rows the database refused and still holds at the end are not lost silently: the
// console counts them when it closes.
TEST_F(MainWindow, RowsTheDatabaseRefusedAreCountedAtExit)
{
    TDemoServer server;
    QString error;
    if (!server.Start(QStringLiteral(CONVOWICK_BIN_DIR), &error))
        GTEST_SKIP() << error.toStdString();
    console->SetAccount("demo", server.ServerName().toStdString(), "demo");
    auto form = console->CreateForm();
    ASSERT_TRUE(form);
    // Every new row is refused from now on, as on a full disk.
    for (const char *table : {"sessionsTable", "chatsTable"})
        console->database->Database().ExecSQL(std::string("CREATE TRIGGER refuse_") + table +
                                              " BEFORE INSERT ON " + table +
                                              " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    form->Engine().Start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->Engine().Sessions().GetCount() > 0 && !form->Engine().IsUpdating(); }, 15000));
    const size_t unsaved = form->Engine().Reader().UnsavedRowCount();
    ASSERT_GT(unsaved, 0u);
    // The window reports it as it closes; it is gone afterwards, so the report is read
    // where it also goes, on stderr.
    testing::internal::CaptureStderr();
    form.reset();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find(std::to_string(unsaved) + " rows the database refused were not saved"),
              std::string::npos)
        << report;
}
