// Program entry of the console.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("convowick"));
    QApplication::setOrganizationName(QStringLiteral("Guestlens"));
    QApplication::setApplicationVersion(QStringLiteral(CONVOWICK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Convowick: operator console for live web-site support."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption homeOption(QStringList{QStringLiteral("home")},
                                        QStringLiteral("Use DIR as the profile folder (created when missing)."),
                                        QStringLiteral("DIR"));
    parser.addOption(homeOption);
    parser.process(app);

    if (parser.isSet(homeOption)) {
        const QString home = parser.value(homeOption);
        if (!QDir().mkpath(home)) {
            std::fprintf(stderr, "convowick: cannot create the profile folder %s\n", qPrintable(home));
            return 1;
        }
    }
    std::fprintf(stderr, "convowick: the console window is not built yet.\n");
    return 0;
}
