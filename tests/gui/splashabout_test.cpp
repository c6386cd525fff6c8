// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/console/aboutform.h"
#include "gui/console/splashform.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SplashForm, ShowsRevisionAndClosesAfterFiveSeconds)
{
    TSplashForm splash;
    EXPECT_EQ(splash.size(), QSize(450, 300));
    EXPECT_EQ(splash.lblVersion->text(), QStringLiteral("Revision 71"));
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    // The close timer starts only when the splash is shown, not at construction.
    EXPECT_FALSE(splash.ShutdownTimer.isActive());
    splash.show();
    EXPECT_TRUE(splash.ShutdownTimer.isActive());
    EXPECT_EQ(splash.ShutdownTimer.interval(), 5000);
    // Calling the timer slot directly stands in for its first tick: it stops the timer and hides
    // the splash.
    splash.ShutdownTimerTimer(); // the first tick
    EXPECT_FALSE(splash.ShutdownTimer.isActive());
    EXPECT_FALSE(splash.isVisible());
}

TEST(AboutBox, VersionLabel)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("convowick"));
    // The file at exe was never created. So the label has no date part, only the version and the
    // "(71)" revision.
    EXPECT_EQ(TAboutBox::VersionText(QStringLiteral("1.1.0.25"), exe),
              QStringLiteral("Version: 1.1.0.25 (71)"));
    // The one-part version "1" gets no "Version: " prefix, only the revision suffix.
    EXPECT_EQ(TAboutBox::VersionText(QStringLiteral("1"), exe), QStringLiteral(" (71)"));
    const QString here = QCoreApplication::applicationFilePath();
    // For an existing file, here the running test binary, the label ends with "  -  " and a date.
    EXPECT_EQ(TAboutBox::VersionText(QStringLiteral("0.1.0"), here),
              QStringLiteral("Version: 0.1.0 (71)  -  2006/04/06 13:49:35"));

    TAboutBox about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    // CONVOWICK_VERSION is a string-literal macro, joined at compile time to the expected prefix.
    EXPECT_TRUE(about.lblVersion->text().startsWith(QStringLiteral("Version: " CONVOWICK_VERSION " (71)")));
    const QStringList texts = [&] {
        QStringList list;
        for (const QLabel *label : about.findChildren<QLabel *>())
            list << label->text();
        return list;
    }();
    EXPECT_TRUE(texts.contains(QStringLiteral("Convowick")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Live Support system for your website!")));
    EXPECT_TRUE(texts.join(QLatin1Char('|')).contains(QStringLiteral("Get Online support")));
    // The licence and every library the programs are built with.
    const QString all = texts.join(QLatin1Char('|'));
    // Each name must appear somewhere in the joined label texts; a failure prints the missing
    // name.
    for (const char *name : {"GNU General Public License, version 3 or later", "Qt ", "zlib", "SQLite",
                             "libxml2", "pugixml", "cpp-httplib"})
        EXPECT_TRUE(all.contains(QLatin1String(name))) << name;
}
