// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry of the console.
#include "chat/charsetclass.h"
#include "exchange/consoleengine.h"
#include "gui/console/automationserver.h"
#include "gui/console/consolewindows.h"
#include "gui/console/demoserver.h"
#include "gui/console/mainwindow.h"
#include "gui/console/modalquestions.h"
#include "gui/console/signalwatcher.h"
#include "gui/console/splashform.h"
#include "gui/console/traypicture.h"
#include "gui/setup/setupwindows.h"
#include "heap.h"
#include "storage/accountstore.h"
#include "storage/profile.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "util/codepage.h"
#include "util/datafiles.h"
#include "util/datetime.h"
#include "util/debuglog.h"
#include "util/utils.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

const QString Caption = QStringLiteral("Convowick");

// A profile folder we cannot write to would lose every setting at the end: we say so
// at once instead.
bool CheckWritable(const QString &folder, QString *error)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-test-XXXXXX")));
    if (probe.open())
        return true;
    *error = QStringLiteral("The profile folder %1 cannot be written: %2")
                 .arg(QDir::toNativeSeparators(folder), probe.errorString());
    return false;
}

// The demo account: the simulator's operator, popups and the chat sounds on.
void PrepareDemoProfile(TSettings &settings, const QString &serverName)
{
    settings.SetOperatorLogin("demo");
    settings.SetOperatorPassword("demo");
    settings.SetServerName(ToCodePage(serverName));
    settings.ShowPopups = true;
    settings.NewUserPopup = true;
    settings.NewPagePopup = true;
    settings.UserLeftPopup = true;
    settings.ChatRequestPopup = true;
    settings.ShowSplashScreen = false;
    // The bundled sounds for chat requests and new chat lines (beside the executable in a
    // build tree, in the data folder of an installation).
    auto sound = [](const char *name) {
        return ToCodePage(FindDataPath(QStringLiteral("sounds/") + QLatin1String(name), QString()));
    };
    settings.NewUserSound = sound("newsession.wav");
    settings.NewMessageSound = sound("newmessage.wav");
    settings.ChatRequestSound = sound("chatrequest.wav");
    settings.SoundsOn = true;
    settings.ChatRequestPlay = true;
    settings.UserLeftPlay = true;
    settings.SaveSettings();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("convowick"));
    QApplication::setApplicationDisplayName(Caption);
    QApplication::setOrganizationName(QStringLiteral("Guestlens"));
    QApplication::setApplicationVersion(QStringLiteral(CONVOWICK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("convowick"));
    // The console lives in the notification area: closing the last window ends nothing.
    QApplication::setQuitOnLastWindowClosed(false);
    InitConsoleResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/convowick.svg")));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Convowick: operator console for live web-site support."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption homeOption(
        QStringList{QStringLiteral("home")},
        QStringLiteral("Use DIR as the profile folder (created when missing)."), QStringLiteral("DIR"));
    const QCommandLineOption demoOption(
        QStringList{QStringLiteral("demo")},
        QStringLiteral("Run against the bundled simulator with a temporary profile and a ready account."));
    const QCommandLineOption testInputOption(
        QStringList{QStringLiteral("test-input")},
        QStringLiteral("Read FILE instead of every server reply (for testing)."), QStringLiteral("FILE"));
    // The tests' way in to the windows of a running console; not for operators.
    QCommandLineOption automationOption(
        QStringList{QStringLiteral("automation")},
        QStringLiteral("Let the local socket SOCKET read and work the windows (a test hook)."),
        QStringLiteral("SOCKET"));
    automationOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(homeOption);
    parser.addOption(automationOption);
    parser.addOption(demoOption);
    parser.addOption(testInputOption);
    parser.process(app);

    TModalQuestions questions;
    auto fail = [&](const QString &text) {
        questions.ShowError(nullptr, Caption, text);
        return 1;
    };

    // Web and mail addresses open in the desktop's default programs.
    SetOpenUrlHandler([](const QString &url) { QDesktopServices::openUrl(QUrl(url)); });

    // The debug log, when the marker file lies beside the executable.
    InitDebugLogFromMarker();

    // Termination signals are caught from here on; they end the session in order once
    // the window is there (see below).
    TSignalWatcher signalWatcher;

    // The simulator and a throw-away profile for the demo.
    const bool demo = parser.isSet(demoOption);
    TDemoServer demoServer;
    TDemoProfile demoHome;
    QString homeOptionValue = parser.value(homeOption);
    if (demo) {
        QString error;
        if (!demoServer.Start(QCoreApplication::applicationDirPath(), &error))
            return fail(error);
        // The demo never touches a real profile: its account would be replaced.
        if (!homeOptionValue.isEmpty())
            std::fprintf(stderr, "convowick: --demo uses a temporary profile; --home is ignored.\n");
        if (!demoHome.Create(&error))
            return fail(error);
        homeOptionValue = demoHome.Path();
    }

    // The profile folder.
    const TProfile profile = TProfile::Resolve(homeOptionValue, QCoreApplication::applicationDirPath());
    {
        QString error;
        if (!profile.CreateFolder(&error))
            return fail(error);
        if (!CheckWritable(profile.Folder(), &error))
            return fail(error);
    }
    if (IsDebugLogOn())
        SetDebugLogFile(QDir(profile.Folder()).filePath(QStringLiteral("convowick.log")));

    // Settings, loaded before any window so that the splash preference is known.
    std::unique_ptr<TSettings> settings;
    try {
        settings =
            std::make_unique<TSettings>(profile.ConfigIniPath(), "MainSettings", profile.OpenAccountStore());
        settings->LoadSettings();
        if (demo)
            PrepareDemoProfile(*settings, demoServer.ServerName());
    } catch (const std::exception &e) {
        return fail(QStringLiteral("The settings cannot be read: %1").arg(FromCodePage(e.what())));
    }
    if (!settings->CodePage.empty() &&
        !SetCodePage(QByteArrayView(settings->CodePage.data(), qsizetype(settings->CodePage.size()))))
        std::fprintf(stderr, "convowick: unknown code page %s; keeping %s\n", settings->CodePage.c_str(),
                     CodePageName().constData());

    // Character sets from the working folder, else the profile, else the bundled ones.
    TCharSetList charSets;
    const QString charSetFolder = FindDataPath(DefaultCharSetFolder(), profile.Folder());
    const bool charSetsMissing = charSetFolder.isEmpty();
    charSets.CreateListOfCharSets(charSetsMissing ? DefaultCharSetFolder() : charSetFolder);

    QPointer<TSplashForm> splash;
    if (settings->ShowSplashScreen && !demo) {
        splash = new TSplashForm;
        splash->setAttribute(Qt::WA_DeleteOnClose);
        splash->show();
        splash->repaint();
        QCoreApplication::processEvents();
    }
    QApplication::setApplicationDisplayName(Caption);

    // The console's engine with the session database and the statistics under it, then
    // the main window on top; they end in the reverse order.
    TClock clock;
    TSessionDatabase database;
    try {
        database.DbOpenDatabase(profile.DbPath());
    } catch (const std::exception &e) {
        if (splash)
            splash->close();
        return fail(FromCodePage(e.what()));
    }
    TStatistic statistic(profile.StatsIniPath(), clock);
    TConsoleEngine engine(*settings, database, statistic, charSets, clock);
    engine.SetTestInputFile(parser.value(testInputOption));
    TMainWindow form(TConsoleContext{*settings, engine, statistic, clock, &questions});
    std::unique_ptr<TAutomationServer> automation;
    if (parser.isSet(automationOption)) {
        automation = std::make_unique<TAutomationServer>();
        QString error;
        if (!automation->Listen(parser.value(automationOption), &error)) {
            if (splash)
                splash->close();
            return fail(error);
        }
        automation->SetMainWindow(&form);
        automation->SetHeapReading(HeapBytesInUse);
    }
    // Statistics are saved every few minutes, so a crash loses minutes, not the run. The
    // statistics outlive the window: their last save at exit reports on stderr only.
    QPointer<TMainWindow> window(&form);
    statistic.StartAutosave([window](const std::string &message) {
        std::fprintf(stderr, "convowick: %s\n", message.c_str());
        if (window)
            window->SetStatusBarMessage(FromCodePage(message));
    });
    if (charSetsMissing) {
        const QString text =
            QStringLiteral(
                "No character sets: the folder \"charsets\" is missing in %1; chats are shown unconverted.")
                .arg(QDir::toNativeSeparators(QDir::currentPath()));
        std::fprintf(stderr, "convowick: %s\n", qPrintable(text));
        form.SetStatusBarMessage(text);
    }

    if (!settings->LoadProblem.empty()) {
        std::fprintf(stderr, "convowick: %s\n", settings->LoadProblem.c_str());
        form.SetStatusBarMessage(FromCodePage(settings->LoadProblem));
    }

    // Termination signals end the session in order, as a desktop log-off does; one
    // that came while the window was being made does so as soon as the loop runs.
    QObject::connect(&signalWatcher, &TSignalWatcher::TerminationRequested, &form,
                     [&form](int) { form.SessionEnd(); });
    if (signalWatcher.ReceivedSignal() != 0)
        QTimer::singleShot(0, &form, [&form] { form.SessionEnd(); });

    // The setup and storage windows; a console without a login runs the first-start
    // wizard, and quitting it ends the program.
    TSetupWindows setupWindows(TSetupContext{*settings, questions, database, statistic, engine, clock,
                                             nullptr, nullptr, [&form] { form.glsSaveSettings(); }, nullptr,
                                             &form});
    form.SetDialogs(setupWindows.Dialogs());
    setupWindows.SetWindowsDriven(automation != nullptr);
    // The popups, reminders, chat windows and dialogs around the main window.
    TConsoleWindows consoleWindows(TConsoleWindowsContext{
        form, engine, *settings, statistic, charSets, clock, questions, &database.Database(),
        profile.DbPath(), &setupWindows.Filters(), &setupWindows.PushUrls(),
        [&setupWindows](int page) { setupWindows.ShowSettings(page); }});
    if (automation)
        automation->SetPopupManager(&consoleWindows.Popups());
    setupWindows.SetApplySettings([&form, &consoleWindows] {
        form.ApplySettings();
        consoleWindows.ApplySettings();
    });
    const bool configured = DecideStartup(*settings, [&] {
        if (splash)
            splash->close();
        return setupWindows.RunFirstStartWizard();
    });
    if (!configured) {
        return 0;
    }
    setupWindows.StartSearchIndexBuild();
    form.SetTrayIconActive(true);
    form.Engine().Start();

    // The console starts hidden in the notification area; without one, or for the
    // demo, the window is shown.
    if (demo || !form.HasTray())
        form.ShowApplication();

    const int result = app.exec();
    if (splash)
        delete splash;
    demoServer.Stop();
    return result;
}
