// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/accountstore.h"
#include "storage/profile.h"
#include "storage/settings.h"
#include "util/cipher.h"
#include "util/inifile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

const std::string kThreeLines = "Dear visior!\r\nOnline operator welcomes you\r\nIf you have any question, I "
                                "can assist you right now.\r\n";

// Fixture that gives each test its own temporary folder; config.ini and account.ini are only ever
// read and written inside it, so tests cannot see each other's files.
class SettingsTest : public ::testing::Test
{
protected:
    // Every helper builds paths from dir, so a folder that could not be created has to stop the
    // test before any file is touched.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // WriteOnly truncates the file, so each call leaves config.ini holding only the given text.
    // The QFile closes and flushes when it leaves scope, before the next load reads it.
    void WriteConfig(const QByteArray &text)
    {
        QFile file(Path("config.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A missing file, or a folder in its place, gives an empty array, so a later comparison fails
    // instead of the helper stopping the test.
    QByteArray ReadConfig() const
    {
        QFile file(Path("config.ini"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Builds the object without loading it: "MainSettings" names the ini section to use, and
    // account values go to the store opened on account.ini, never to config.ini.
    std::unique_ptr<TSettings> Make()
    {
        return std::make_unique<TSettings>(Path("config.ini"), "MainSettings",
                                           TAccountStore::OpenFile(Path("account.ini")));
    }
    // The usual way a test sees the effect of a config.ini it has just written.
    std::unique_ptr<TSettings> Loaded()
    {
        auto settings = Make();
        settings->LoadSettings();
        return settings;
    }

    // Removed together with the fixture, and both files with it, after every test.
    QTemporaryDir dir;
};

TEST_F(SettingsTest, WithoutFilesEverySettingHasItsDefault)
{
    auto s = Make();
    // Before loading, the object already holds the defaults: nothing reads zeros.
    EXPECT_EQ(s->ReadTimeout, 20);
    EXPECT_EQ(s->RefreshInterval, 15);
    EXPECT_EQ(s->RequestText, kThreeLines);
    EXPECT_TRUE(s->ShowSplashScreen);
    EXPECT_FALSE(s->UseProxy);
    s->LoadSettings();
    EXPECT_EQ(s->RefreshInterval, 15);
    EXPECT_EQ(s->ReadTimeout, 20);
    EXPECT_EQ(s->StatusOnStartup, 1);
    EXPECT_EQ(s->SessionsSortColumn, 3);
    EXPECT_EQ(s->SessionsSortDirection, 0);
    EXPECT_EQ(s->ShowPopupIn, 0);
    EXPECT_EQ(s->RequestChatIn, 60);
    EXPECT_EQ(s->RequestText, kThreeLines);
    EXPECT_EQ(s->CodePage, "Windows-1251");
    EXPECT_TRUE(s->CannedPhrases.empty());
    // Walks the key table and reads each Bool row through its pointer to member, so a new boolean
    // that defaults to true makes the count of 4 fail.
    int trueCount = 0;
    for (const TSettingKey &row : SettingsKeyTable())
        if (row.Type == TSettingType::Bool && s.get()->*row.BoolMember)
            ++trueCount;
    EXPECT_TRUE(s->ShrinkWindowOnActionsHiding && s->SortSessionsByState && s->ShowSplashScreen &&
                s->DesktopNotifications);
    EXPECT_EQ(s->RepeatRequestSoundSeconds, 10);
    EXPECT_EQ(trueCount, 4); // every other boolean, UseProxy among them, is false
    EXPECT_TRUE(s->ProxyServer.empty() && s->ProxyPassword.empty() && s->NewUserSound.empty());
    EXPECT_EQ(s->GetOperatorLogin(), "");
    EXPECT_EQ(s->GetOperatorPassword(), "");
    EXPECT_EQ(s->GetServerName(), "");
    EXPECT_FALSE(QFile::exists(Path("config.ini"))); // created by the first save
}

TEST_F(SettingsTest, LoadRulesForProxyRefreshIntervalBooleansAndPhrases)
{
    // Each row gives one MainSettings body and the UseProxy, RefreshInterval and SoundsOn it must
    // load to.
    const struct
    {
        const char *mainSettings;
        bool useProxy;
        int refresh;
        bool soundsOn;
    } cases[] = {
        {"ProxyServer=proxy.local\n", true, 15, false},
        {"ProxyServer=proxy.local\nUseProxy=0\n", false, 15, false},
        {"UseProxy=1\n", true, 15, false},
        {"RefreshInterval=1\n", false, 15, false},
        {"RefreshInterval=61\n", false, 15, false},
        {"RefreshInterval=2\n", false, 2, false},
        {"RefreshInterval=60\n", false, 60, false},
        {"RefreshInterval=7\n", false, 7, false},
        {"RefreshInterval=abc\n", false, 15, false},
        {"SoundsOn=yes\n", false, 15, false},
        {"SoundsOn=2\n", false, 15, true},
        {"SoundsOn=-1\n", false, 15, true},
        {"SoundsOn= \"1\" \n", false, 15, true},
    };
    // Every case rewrites config.ini and builds a fresh object, so no value carries over from the
    // row before.
    for (const auto &c : cases) {
        // Under these rows, a ProxyServer without a UseProxy key turns the proxy on, but an
        // explicit UseProxy=0 wins. RefreshInterval is taken only from 2 to 60, and 1, 61 or text
        // gives 15. SoundsOn is true for any non-zero whole number, even -1 or a quoted "1" with
        // spaces, while "yes" stays false.
        WriteConfig(QByteArray("[MainSettings]\n") + c.mainSettings);
        auto s = Loaded();
        // Streaming the case text makes a failure name its row.
        EXPECT_EQ(s->UseProxy, c.useProxy) << c.mainSettings;
        EXPECT_EQ(s->RefreshInterval, c.refresh) << c.mainSettings;
        EXPECT_EQ(s->SoundsOn, c.soundsOn) << c.mainSettings;
    }

    // Count 3 without key 2: three phrases, the second one empty; a second load does
    // not double them.
    WriteConfig("[CannedPhrases]\nCount=3\n1=Hello\n3= 'Bye now' \n[MainSettings]\nStatusOnStartup=9\n");
    auto s = Loaded();
    // A second load on the same object must replace the phrase list, not append to it.
    s->LoadSettings();
    EXPECT_EQ(s->CannedPhrases, (std::vector<std::string>{"Hello", "", "Bye now"}));
    EXPECT_EQ(s->StatusOnStartup, 9); // taken as stored
    EXPECT_TRUE(s->IsCannedPhraseExists("Hello"));
    // The empty phrase made up for the missing key 2 counts as an existing phrase.
    EXPECT_TRUE(s->IsCannedPhraseExists(""));
    // The lookup compares case by case, so "hello" does not match "Hello".
    EXPECT_FALSE(s->IsCannedPhraseExists("hello"));

    // A damaged Count neither stalls nor fails.
    WriteConfig("[CannedPhrases]\nCount=2147483647\n");
    // A Count of 2147483647 is capped, so exactly 100000 phrases are loaded.
    EXPECT_EQ(Loaded()->CannedPhrases.size(), 100000u);
}

TEST_F(SettingsTest, SaveLoadRoundTripKeepsForeignKeysAndWritesInTableOrder)
{
    // The starting file has a comment line, a key the table does not know, five old phrases and a
    // section of another part of the program; the save must keep all of these except the phrases.
    WriteConfig("; operator's note\n[MainSettings]\nUnknownKey=keep me\n"
                "[CannedPhrases]\nCount=5\n1=old\n5=stale\n[FilterList]\nCount=0\n");
    auto s = Loaded();
    s->SoundsOn = true;
    s->ProxyServer = "proxy.local";
    s->ProxyPort = "3128";
    // The byte 0xF6 checks that a password with bytes outside ASCII is enciphered and read back
    // unchanged.
    s->ProxyPassword = "pr\xF6xy pass";
    s->RefreshInterval = 30;
    s->RequestText = "Hello there\r\nBye\r\n";
    s->NewUserSound = "/usr/share/sounds/new user.wav";
    // A duplicate phrase, a comma and quotes: the save keeps all three entries in their order.
    s->CannedPhrases = {"Second, one", "First \"quoted\"", "Second, one"};
    s->SaveSettings();

    const QByteArray text = ReadConfig();
    EXPECT_TRUE(text.startsWith("; operator's note")) << text.constData();
    EXPECT_TRUE(text.contains("UnknownKey=keep me"));
    EXPECT_TRUE(text.contains("[FilterList]"));
    // The phrase section is rewritten with the three current phrases, so the old key 5 is gone.
    EXPECT_FALSE(text.contains("stale"));
    EXPECT_FALSE(text.contains("pr\xF6xy")); // the proxy password only enciphered
    EXPECT_TRUE(
        text.contains("ProxyPassword=" + QByteArray::fromStdString(EncryptStringRc6("pr\xF6xy pass"))));
    // RequestText is stored with one part per CRLF-ended line, joined by commas. A part with a
    // space is quoted, and the final CRLF adds no empty part.
    EXPECT_TRUE(text.contains("RequestText=\"Hello there\",Bye"));
    EXPECT_FALSE(text.contains("CodePage")); // read only
    // Every ini key of the table, in table order after the foreign key.
    qsizetype at = text.indexOf("UnknownKey=");
    for (const TSettingKey &row : SettingsKeyTable()) {
        // Rows kept outside the ini file, and read-only rows such as CodePage, are not written.
        if (row.Place != TSettingPlace::Ini || row.ReadOnly)
            continue;
        const qsizetype next = text.indexOf("\n" + QByteArray(row.Key) + "=");
        EXPECT_GT(next, at) << row.Key;
        at = next;
    }
    // The section as written, key by key: the foreign key first, then exactly these
    // keys in this order.
    const std::vector<std::string> written = {"UnknownKey",
                                              "UseProxy",
                                              "ProxyServer",
                                              "ProxyPort",
                                              "ProxyUserName",
                                              "ProxyPassword",
                                              "RefreshInterval",
                                              "ReadTimeout",
                                              "SoundsOn",
                                              "NewUserPlay",
                                              "UserLeftPlay",
                                              "ChatRequestPlay",
                                              "StatusOnStartup",
                                              "NewUserSound",
                                              "NewMessageSound",
                                              "ChatRequestSound",
                                              "ShowPopups",
                                              "NewUserPopup",
                                              "NewPagePopup",
                                              "UserLeftPopup",
                                              "ChatRequestPopup",
                                              "RunOnStart",
                                              "MinimizeOnStart",
                                              "ConfirmOnExit",
                                              "ExpandNewSession",
                                              "ExpandNewPages",
                                              "ShowSessionHint",
                                              "ShrinkWindowOnActionsHiding",
                                              "SortSessionsByState",
                                              "SessionsSortColumn",
                                              "SessionsSortDirection",
                                              "ShowPopupIn",
                                              "ShowSplashScreen",
                                              "RequestChatIn",
                                              "AutoStartChat",
                                              "RequestText",
                                              "RepeatRequestSoundSeconds",
                                              "DesktopNotifications"};
    // ReadSection lists keys in file order: the foreign key stays where it was, and the table keys
    // follow it.
    EXPECT_EQ(TIniFile(Path("config.ini")).ReadSection("MainSettings"), written);
    // Phrases are written as keys 1 to 3 with Count after them.
    EXPECT_EQ(TIniFile(Path("config.ini")).ReadSection("CannedPhrases"),
              (std::vector<std::string>{"1", "2", "3", "Count"}));
    // After the save, config.ini has no read bits for group or others.
    EXPECT_EQ(QFileInfo(Path("config.ini")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    auto again = Loaded();
    EXPECT_EQ(again->ProxyPassword, "pr\xF6xy pass");
    EXPECT_TRUE(again->UseProxy == false); // stored as 0 before the server was named
    EXPECT_EQ(again->RefreshInterval, 30);
    EXPECT_EQ(again->RequestText, "Hello there\r\nBye\r\n");
    EXPECT_EQ(again->NewUserSound, "/usr/share/sounds/new user.wav");
    EXPECT_TRUE(again->SoundsOn);
    EXPECT_EQ(again->CannedPhrases, s->CannedPhrases);
    again->SaveSettings();
    // An object made from that file writes back exactly the same bytes.
    EXPECT_EQ(ReadConfig(), text); // a save with no change writes the same file
}

TEST_F(SettingsTest, CorruptFileGivesDefaultsAndFailedWriteIsReported)
{
    // The length of 39 keeps the leading NUL byte and everything after it, which a plain C string
    // would cut off.
    WriteConfig(QByteArray("\0\xff\xfe[Main\x01Settings\n=\n[[[\nRefreshInterval", 39));
    auto s = Loaded();
    EXPECT_EQ(s->RefreshInterval, 15);
    EXPECT_EQ(s->RequestText, kThreeLines);

    // A folder where the file should be: the save fails with an error, nothing crashes.
    QFile::remove(Path("config.ini"));
    // A folder now stands at the config.ini path, so the load finds no file and the save cannot
    // write one.
    ASSERT_TRUE(QDir().mkpath(Path("config.ini")));
    auto blocked = Loaded();
    EXPECT_EQ(blocked->ReadTimeout, 20);
    // The failed save raises EIniFileError.
    EXPECT_THROW(blocked->SaveSettings(), EIniFileError);
}

TEST_F(SettingsTest, AccountValuesGoToTheStoreAtOnceAndStayPrivate)
{
    auto s = Make();
    // Each setter writes to the account store at once, without a call to SaveSettings.
    s->SetOperatorLogin("operator1");
    s->SetOperatorPassword("s\xE9"
                           "cret");
    // The trailing slashes are dropped before the name is stored, as the raw read below shows.
    s->SetServerName("www.example.com/support//");
    EXPECT_FALSE(QFile::exists(Path("config.ini"))); // no ini write for account values

    // Reading the file raw checks the stored key names. The login is under UserId, the server
    // under ServerName, and the enciphered operator password under Bm3l.
    QSettings raw(Path("account.ini"), QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("UserId")).toString(), QStringLiteral("operator1"));
    EXPECT_EQ(raw.value(QStringLiteral("ServerName")).toString(), QStringLiteral("www.example.com/support"));
    // With no CipherKey in the profile, the password is enciphered with the default key.
    EXPECT_EQ(raw.value(QStringLiteral("Bm3l")).toString().toStdString(), EncryptStringRc6("s\xE9"
                                                                                           "cret"));
    // Like config.ini, account.ini is left without group or other read bits.
    EXPECT_EQ(QFileInfo(Path("account.ini")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    auto other = Make(); // a new object reads what the first wrote
    EXPECT_EQ(other->GetOperatorLogin(), "operator1");
    EXPECT_EQ(other->GetOperatorPassword(), "s\xE9"
                                            "cret");
    EXPECT_EQ(other->GetServerName(), "www.example.com/support");

    // A stored name with trailing slashes reads without them.
    raw.setValue(QStringLiteral("ServerName"), QStringLiteral("host/path///"));
    raw.sync();
    // The slashes are also stripped when a name is read, whatever the stored value holds.
    EXPECT_EQ(Make()->GetServerName(), "host/path");

    // A cipher key of the profile replaces the built-in one for both passwords.
    raw.setValue(QStringLiteral("CipherKey"), QStringLiteral("another key"));
    raw.sync();
    auto keyed = Make();
    // The password stored under the default key no longer deciphers to its text once the profile
    // key is set.
    EXPECT_NE(keyed->GetOperatorPassword(), "s\xE9"
                                            "cret");
    keyed->SetOperatorPassword("pw");
    EXPECT_EQ(Make()->GetOperatorPassword(), "pw");
    // The new password is enciphered with the profile key.
    EXPECT_EQ(QSettings(Path("account.ini"), QSettings::IniFormat)
                  .value(QStringLiteral("Bm3l"))
                  .toString()
                  .toStdString(),
              EncryptStringRc6("pw", "another key"));
    keyed->ProxyPassword = "proxy";
    keyed->SaveSettings();
    // The proxy password in config.ini uses the profile key too, and the load below deciphers it
    // with the same key.
    EXPECT_TRUE(ReadConfig().contains("ProxyPassword=" +
                                      QByteArray::fromStdString(EncryptStringRc6("proxy", "another key"))));
    EXPECT_EQ(Loaded()->ProxyPassword, "proxy");
}

TEST_F(SettingsTest, UnwritableAccountStoreReportsAnError)
{
    ASSERT_TRUE(QDir().mkpath(Path("account.ini"))); // a folder where the file should be
    auto s = Make();
    // With a folder at the store's path, the setter throws std::runtime_error.
    EXPECT_THROW(s->SetOperatorLogin("x"), std::runtime_error);
    // A failed write leaves nothing behind in memory: the getter still reads an empty login.
    EXPECT_EQ(s->GetOperatorLogin(), "");
}

TEST(Profile, FolderChoiceAndPaths)
{
    QTemporaryDir dir;
    // Neither home nor its parent exists yet; CreateFolder has to make both.
    const QString home = dir.filePath(QStringLiteral("home/op1"));
    const QString exe = dir.filePath(QStringLiteral("bin"));
    // Resolve looks for config.ini in this folder, so it must exist.
    ASSERT_TRUE(QDir().mkpath(exe));

    // --home wins; its account store is account.ini there.
    TProfile withHome = TProfile::Resolve(home, exe);
    EXPECT_TRUE(withHome.IsHomeOption());
    EXPECT_EQ(withHome.Folder(), home);
    EXPECT_TRUE(withHome.CreateFolder());
    EXPECT_TRUE(QFileInfo(home).isDir());
    EXPECT_EQ(withHome.ConfigIniPath(), home + QStringLiteral("/config.ini"));
    EXPECT_EQ(withHome.StatsIniPath(), home + QStringLiteral("/stats.ini"));
    EXPECT_EQ(withHome.DbPath(), home + QStringLiteral("/db/stats.db"));
    EXPECT_EQ(withHome.OpenAccountStore()->FileName(), home + QStringLiteral("/account.ini"));

    // Without config.ini beside the executable: the per-user configuration folder, and
    // the native store (both under the temporary configuration home of the tests).
    TProfile user = TProfile::Resolve(QString(), exe);
    EXPECT_FALSE(user.IsHomeOption());
    EXPECT_EQ(user.Folder(), QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    const QString configHome = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // XDG_CONFIG_HOME is set by the test environment before any test runs; an empty value would
    // mean these paths point at the real home.
    ASSERT_FALSE(configHome.isEmpty());
    EXPECT_TRUE(user.Folder().startsWith(configHome));
    auto native = user.OpenAccountStore();
    EXPECT_TRUE(native->FileName().startsWith(configHome)) << native->FileName().toStdString();
    EXPECT_TRUE(native->WriteString("UserId", "native"));
    EXPECT_EQ(QFileInfo(native->FileName()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    // A second store opened from the same profile reads what the first wrote.
    EXPECT_EQ(user.OpenAccountStore()->ReadString("UserId"), "native");

    // A portable install: config.ini beside the executable.
    QFile(QDir(exe).filePath(QStringLiteral("config.ini"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(TProfile::Resolve(QString(), exe).Folder(), exe);
}

} // namespace
