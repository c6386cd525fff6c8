// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one settings object of the console: every preference, the canned phrases, and
// the way to the operator account. Preferences live in section MainSettings of
// config.ini, the canned phrases in section CannedPhrases; the account values
// (login, enciphered password, server name) live in the per-user account store and
// are read and written one at a time, at once.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

class TIniFile;
class TAccountStore;
class TSettings;

enum class TSettingPlace { Account, Ini };
enum class TSettingType { Bool, Int, Text, Secret, MultiLine };

// One row of the key table: where a setting lives, its type, its member and its
// default. The ini rows stand in the order SaveSettings writes them.
struct TSettingKey
{
    const char *Key;
    TSettingPlace Place;
    TSettingType Type;
    bool TSettings::*BoolMember = nullptr;
    int32_t TSettings::*IntMember = nullptr;
    std::string TSettings::*TextMember = nullptr;
    bool DefBool = false;
    int32_t DefInt = 0;
    const char *DefText = "";
    // Read with the others, never written back (set by hand in config.ini).
    bool ReadOnly = false;
};

std::span<const TSettingKey> SettingsKeyTable();
const TSettingKey *FindSettingKey(std::string_view key);

// The invitation text when none is stored: three lines.
extern const char *const kDefaultRequestText;

class TSettings
{
public:
    // Opens the ini file object on the file, keeps the section name and takes the
    // account store. Members start with the key table's defaults; the program loads
    // them once at start-up.
    TSettings(const QString &iniFileName, std::string section, std::unique_ptr<TAccountStore> accountStore);
    ~TSettings();
    TSettings(const TSettings &) = delete;
    TSettings &operator=(const TSettings &) = delete;

    // Reads the canned phrases and every ini setting; a missing or unreadable file
    // gives the defaults.
    void LoadSettings();
    // Writes the canned phrases and every ini setting in one write of the file;
    // raises EIniFileError when the file cannot be written.
    void SaveSettings();

    // The account values, read from and written to the account store at once. The
    // setters raise std::runtime_error when the store cannot be written.
    std::string GetOperatorLogin() const;
    void SetOperatorLogin(std::string_view login);
    std::string GetOperatorPassword() const;
    void SetOperatorPassword(std::string_view password);
    // The password's MD5 digest (32 lower-case hexadecimal digits) that the login
    // sends: worked out once per stored password and kept here, the one place; the
    // deciphered copy it is made from is wiped at once.
    std::string GetOperatorPasswordDigest() const;
    std::string GetServerName() const;
    // Refuses (std::runtime_error with the reason) a name CheckServerName refuses; an
    // empty name clears the setting. "http://" is dropped, "https://" kept.
    void SetServerName(std::string_view serverName);
    // Why the stored server name is refused; empty when it is valid or not set.
    std::string ServerNameProblem() const;
    // The key of the password cipher: the account store's CipherKey when set, else
    // the built-in key.
    std::string GetCipherKey() const;

    // True when a canned phrase equals the text exactly (searched from the last).
    bool IsCannedPhraseExists(std::string_view text) const;

    // The ini file object, shared with the other owners of config.ini sections.
    TIniFile &IniFile() const { return *m_ini; }
    TAccountStore &AccountStore() const { return *m_account; }
    const std::string &Section() const { return m_section; }

    // --- Settings of section MainSettings, named after their keys -------------------
    bool UseProxy = false;
    std::string ProxyServer;
    std::string ProxyPort;
    std::string ProxyUserName;
    std::string ProxyPassword; // held deciphered
    int32_t RefreshInterval = 0;
    int32_t ReadTimeout = 0;
    bool SoundsOn = false;
    bool NewUserPlay = false;
    bool UserLeftPlay = false;
    bool ChatRequestPlay = false;
    int32_t StatusOnStartup = 0;
    std::string NewUserSound;
    std::string NewMessageSound;
    std::string ChatRequestSound;
    bool ShowPopups = false;
    bool NewUserPopup = false;
    bool NewPagePopup = false;
    bool UserLeftPopup = false;
    bool ChatRequestPopup = false;
    bool RunOnStart = false;
    bool MinimizeOnStart = false;
    bool ConfirmOnExit = false;
    bool ExpandNewSession = false;
    bool ExpandNewPages = false;
    bool ShowSessionHint = false;
    bool ShrinkWindowOnActionsHiding = false;
    bool SortSessionsByState = false;
    int32_t SessionsSortColumn = 0;
    int32_t SessionsSortDirection = 0;
    int32_t ShowPopupIn = 0;
    bool ShowSplashScreen = false;
    int32_t RequestChatIn = 0;
    bool AutoStartChat = false;
    std::string RequestText; // lines, each ended by CR LF
    // Seconds between repeats of the request sound while a chat request waits; 0: no repeat.
    int32_t RepeatRequestSoundSeconds = 0;
    // A chat request also raises a desktop notification while the console is hidden.
    bool DesktopNotifications = false;
    // The console's code page (any name Qt's decoders know); read only.
    std::string CodePage;

    // What LoadSettings found wrong and the operator must hear of (a refused server
    // name); empty when all is well.
    std::string LoadProblem;

    // Section CannedPhrases, in list order.
    std::vector<std::string> CannedPhrases;

private:
    std::unique_ptr<TIniFile> m_ini;
    std::string m_section;
    std::unique_ptr<TAccountStore> m_account;
    // The digest of the password and the stored (enciphered) text it was made from.
    mutable std::string m_digest;
    mutable std::string m_digestOf;
};
