// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/settings.h"

#include "storage/accountstore.h"
#include "storage/listlimits.h"
#include "util/cipher.h"
#include "util/codepage.h"
#include "util/inifile.h"
#include "util/md5.h"
#include "util/servername.h"
#include "util/utils.h"

#include <QLoggingCategory>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcSettings, "convowick.storage.settings")

const char *const kDefaultRequestText =
    "Dear visior!\r\nOnline operator welcomes you\r\nIf you have any question, I can assist you right now.";

namespace {

constexpr const char *kCannedPhrases = "CannedPhrases";
constexpr const char *kUserId = "UserId";
constexpr const char *kPassword = "Bm3l";
constexpr const char *kServerName = "ServerName";
constexpr const char *kCipherKey = "CipherKey";

using S = TSettings;

// Account rows carry no member pointer, so the LoadSettings and SaveSettings loops skip them by
// Place; their values go through the Get/Set methods below, straight to the account store.
constexpr TSettingKey Account(const char *key, TSettingType type = TSettingType::Text)
{
    return {key, TSettingPlace::Account, type};
}
// These helpers fill TSettingKey by aggregate order (Key, Place, Type, BoolMember, IntMember,
// TextMember, DefBool, DefInt, DefText, ReadOnly). Each ini row gets exactly one member pointer,
// which the constructor's if-chain and the read/write switches rely on.
constexpr TSettingKey Bool(const char *key, bool S::*member, bool def)
{
    return {key, TSettingPlace::Ini, TSettingType::Bool, member, nullptr, nullptr, def};
}
constexpr TSettingKey Int(const char *key, int32_t S::*member, int32_t def)
{
    return {key, TSettingPlace::Ini, TSettingType::Int, nullptr, member, nullptr, false, def};
}
// Text rows also serve Secret and MultiLine types. Only the CodePage row passes readOnly, so
// SaveSettings never writes it back.
constexpr TSettingKey Text(const char *key, std::string S::*member, const char *def = "",
                           TSettingType type = TSettingType::Text, bool readOnly = false)
{
    return {key, TSettingPlace::Ini, type, nullptr, nullptr, member, false, 0, def, readOnly};
}

// The account rows come first; the ini rows follow in the order SaveSettings writes
// them. UseProxy's default depends on ProxyServer (see LoadSettings).
const TSettingKey kKeyTable[] = {
    Account(kUserId),
    Account(kPassword, TSettingType::Secret),
    Account(kServerName),
    Account(kCipherKey),
    Bool("UseProxy", &S::UseProxy, false),
    Text("ProxyServer", &S::ProxyServer),
    Text("ProxyPort", &S::ProxyPort),
    Text("ProxyUserName", &S::ProxyUserName),
    Text("ProxyPassword", &S::ProxyPassword, "", TSettingType::Secret),
    Int("RefreshInterval", &S::RefreshInterval, 15),
    Int("ReadTimeout", &S::ReadTimeout, 20),
    Bool("SoundsOn", &S::SoundsOn, false),
    Bool("NewUserPlay", &S::NewUserPlay, false),
    Bool("UserLeftPlay", &S::UserLeftPlay, false),
    Bool("ChatRequestPlay", &S::ChatRequestPlay, false),
    Int("StatusOnStartup", &S::StatusOnStartup, 1),
    Text("NewUserSound", &S::NewUserSound),
    Text("NewMessageSound", &S::NewMessageSound),
    Text("ChatRequestSound", &S::ChatRequestSound),
    Bool("ShowPopups", &S::ShowPopups, false),
    Bool("NewUserPopup", &S::NewUserPopup, false),
    Bool("NewPagePopup", &S::NewPagePopup, false),
    Bool("UserLeftPopup", &S::UserLeftPopup, false),
    Bool("ChatRequestPopup", &S::ChatRequestPopup, false),
    Bool("RunOnStart", &S::RunOnStart, false),
    Bool("MinimizeOnStart", &S::MinimizeOnStart, false),
    Bool("ConfirmOnExit", &S::ConfirmOnExit, false),
    Bool("ExpandNewSession", &S::ExpandNewSession, false),
    Bool("ExpandNewPages", &S::ExpandNewPages, false),
    Bool("ShowSessionHint", &S::ShowSessionHint, false),
    Bool("ShrinkWindowOnActionsHiding", &S::ShrinkWindowOnActionsHiding, true),
    Bool("SortSessionsByState", &S::SortSessionsByState, true),
    Int("SessionsSortColumn", &S::SessionsSortColumn, 3),
    Int("SessionsSortDirection", &S::SessionsSortDirection, 0),
    Int("ShowPopupIn", &S::ShowPopupIn, 0),
    Bool("ShowSplashScreen", &S::ShowSplashScreen, true),
    Int("RequestChatIn", &S::RequestChatIn, 60),
    Bool("AutoStartChat", &S::AutoStartChat, false),
    Text("RequestText", &S::RequestText, kDefaultRequestText, TSettingType::MultiLine),
    Int("RepeatRequestSoundSeconds", &S::RepeatRequestSoundSeconds, 10),
    Bool("DesktopNotifications", &S::DesktopNotifications, true),
    Text("CodePage", &S::CodePage, "Windows-1251", TSettingType::Text, true),
};

// Reads one account value by key; returns whatever the store gives for an absent key.
std::string Stored(const TAccountStore &store, const char *key)
{
    return store.ReadString(key);
}

} // namespace

// A view of the static table, valid for the whole run; the account rows come first.
std::span<const TSettingKey> SettingsKeyTable()
{
    return kKeyTable;
}

// Linear, case-sensitive search returning the first row whose key equals the text, or nullptr for
// an unknown key.
const TSettingKey *FindSettingKey(std::string_view key)
{
    for (const TSettingKey &row : kKeyTable)
        if (key == row.Key)
            return &row;
    return nullptr;
}

TSettings::TSettings(const QString &iniFileName, std::string section,
                     std::unique_ptr<TAccountStore> accountStore)
    : m_ini(std::make_unique<TIniFile>(iniFileName)), m_section(std::move(section)),
      m_account(std::move(accountStore))
{
    // config.ini holds the enciphered proxy password.
    m_ini->SetOwnerOnly(true);
    // Until it is loaded, the object holds what a missing file gives.
    for (const TSettingKey &row : kKeyTable) {
        // Account rows have no member to default.
        if (row.Place != TSettingPlace::Ini)
            continue;
        // For RequestText the default text does not end in CR LF, so the step below appends one,
        // giving three lines each ended by CR LF, the same shape a read produces.
        if (row.BoolMember)
            this->*row.BoolMember = row.DefBool;
        else if (row.IntMember)
            this->*row.IntMember = row.DefInt;
        else if (row.TextMember)
            this->*row.TextMember = row.DefText;
        // Multi-line values hold lines each ended by CR LF, as they are read.
        if (row.Type == TSettingType::MultiLine && !(this->*row.TextMember).empty() &&
            !(this->*row.TextMember).ends_with("\r\n"))
            this->*row.TextMember += "\r\n";
    }
}

TSettings::~TSettings() = default;

void TSettings::LoadSettings()
{
    if (!m_ini)
        return;
    TIniFile &ini = *m_ini;

    // Cleared first, so a second load replaces the list instead of appending to it.
    CannedPhrases.clear();
    // The stored count is capped at kMaxStoredListCount; a count of zero or less reads nothing.
    // Entries are keyed "1" to "count", and a missing one reads as an empty phrase.
    const int count = std::min(ini.ReadInteger(kCannedPhrases, "Count", 0), kMaxStoredListCount);
    for (int i = 1; i <= count; ++i)
        CannedPhrases.push_back(ini.ReadString(kCannedPhrases, std::to_string(i), ""));

    // The key is fetched once and used for every Secret row below.
    const std::string key = GetCipherKey();
    const auto read = [&](const TSettingKey &row) {
        switch (row.Type) {
        case TSettingType::Bool:
            this->*row.BoolMember = ini.ReadBool(m_section, row.Key, row.DefBool);
            break;
        case TSettingType::Int:
            this->*row.IntMember = ini.ReadInteger(m_section, row.Key, row.DefInt);
            break;
        case TSettingType::Text:
            this->*row.TextMember = ini.ReadString(m_section, row.Key, row.DefText);
            break;
        case TSettingType::Secret:
            // The file holds the enciphered text; the member keeps the deciphered one.
            this->*row.TextMember = DecryptStringRc6(ini.ReadString(m_section, row.Key, row.DefText), key);
            break;
        case TSettingType::MultiLine:
            this->*row.TextMember = ReadIniMultilineString(&ini, m_section, row.Key, row.DefText);
            break;
        }
    };
    // UseProxy is held back rather than read with its table default, because its default depends
    // on ProxyServer. The table contains a UseProxy row, so the pointer is set by the end of the
    // loop.
    const TSettingKey *useProxy = nullptr;
    for (const TSettingKey &row : kKeyTable) {
        if (row.Place != TSettingPlace::Ini)
            continue;
        if (row.BoolMember == &TSettings::UseProxy)
            useProxy = &row;
        else
            read(row);
    }
    // The proxy is on by default exactly when a proxy server is named, so UseProxy
    // comes after ProxyServer.
    UseProxy = ini.ReadBool(m_section, useProxy->Key, !ProxyServer.empty());
    // Any value outside 2..60 seconds falls back to 15. For example, 1 or 90 becomes 15, while 60
    // stays.
    if (RefreshInterval > 60 || RefreshInterval < 2)
        RefreshInterval = 15;

    // A refused server name is never used (no request goes out); the operator is told.
    LoadProblem = ServerNameProblem();
    if (!LoadProblem.empty())
        qCWarning(lcSettings, "%s", LoadProblem.c_str());

    // An empty CodePage leaves the current code page alone. A name SetCodePage refuses is only
    // logged, and the page named by CodePageName stays in force.
    if (!CodePage.empty() &&
        !SetCodePage(QByteArrayView(CodePage.data(), static_cast<qsizetype>(CodePage.size()))))
        qCWarning(lcSettings, "Unknown code page \"%s\"; keeping %s", CodePage.c_str(),
                  CodePageName().constData());
}

void TSettings::SaveSettings()
{
    if (!m_ini)
        return;
    TIniFile &ini = *m_ini;
    // The batch gathers every write below into the one file write made by Commit at the end.
    TIniFile::TBatch batch(ini);

    // The section is erased first so that removed phrases do not linger. With 5 stored and 3 left,
    // keys "4" and "5" would otherwise stay in the file.
    ini.EraseSection(kCannedPhrases);
    for (size_t i = 0; i < CannedPhrases.size(); ++i)
        ini.WriteString(kCannedPhrases, std::to_string(i + 1), CannedPhrases[i]);
    ini.WriteInteger(kCannedPhrases, "Count", static_cast<int>(CannedPhrases.size()));

    const std::string key = GetCipherKey();
    for (const TSettingKey &row : kKeyTable) {
        // Account rows and read-only rows (CodePage) are never written to config.ini.
        if (row.Place != TSettingPlace::Ini || row.ReadOnly)
            continue;
        switch (row.Type) {
        case TSettingType::Bool:
            ini.WriteBool(m_section, row.Key, this->*row.BoolMember);
            break;
        case TSettingType::Int:
            ini.WriteInteger(m_section, row.Key, this->*row.IntMember);
            break;
        case TSettingType::Text:
            ini.WriteString(m_section, row.Key, this->*row.TextMember);
            break;
        case TSettingType::Secret:
            // Enciphered with the key in force now, the same one LoadSettings uses to decipher.
            ini.WriteString(m_section, row.Key, EncryptStringRc6(this->*row.TextMember, key));
            break;
        case TSettingType::MultiLine:
            WriteIniMultilineString(&ini, m_section, row.Key, this->*row.TextMember);
            break;
        }
    }
    batch.Commit();
}

// Without an account store, or with an empty stored CipherKey, the built-in kDefaultCipherKey is
// used.
std::string TSettings::GetCipherKey() const
{
    std::string key = m_account ? Stored(*m_account, kCipherKey) : std::string();
    return key.empty() ? std::string(kDefaultCipherKey) : key;
}

namespace {

// Throws when there is no store or the store refuses the write; the message names the store's file
// only when a store exists.
void WriteAccount(TAccountStore *store, const char *key, std::string_view value)
{
    if (!store || !store->WriteString(key, value))
        throw std::runtime_error("Cannot write the account setting " + std::string(key) +
                                 (store ? " to " + store->FileName().toStdString() : std::string()));
}

} // namespace

// Without an account store, the login is empty.
std::string TSettings::GetOperatorLogin() const
{
    return m_account ? Stored(*m_account, kUserId) : std::string();
}

void TSettings::SetOperatorLogin(std::string_view login)
{
    WriteAccount(m_account.get(), kUserId, login);
}

std::string TSettings::GetOperatorPassword() const
{
    // The stored text is deciphered with GetCipherKey; without a store the result is empty.
    return m_account ? DecryptStringRc6(Stored(*m_account, kPassword), GetCipherKey()) : std::string();
}

void TSettings::SetOperatorPassword(std::string_view password)
{
    WriteAccount(m_account.get(), kPassword, EncryptStringRc6(password, GetCipherKey()));
}

std::string TSettings::GetOperatorPasswordDigest() const
{
    // The digest follows the stored text and the key it is deciphered with.
    const std::string stored =
        (m_account ? Stored(*m_account, kPassword) : std::string()) + '\n' + GetCipherKey();
    // The mutable members let this const method fill the cache. An empty m_digest marks the first
    // call.
    if (m_digest.empty() || stored != m_digestOf) {
        std::string password = GetOperatorPassword();
        m_digest = MD5DigestToStr(MD5String(password));
        // The deciphered password is wiped as soon as it has been hashed, so only the digest stays
        // in memory.
        WipeString(password);
        m_digestOf = stored;
    }
    return m_digest;
}

std::string TSettings::GetServerName() const
{
    // Passed through RemoveTrailingSlash on every read.
    return m_account ? RemoveTrailingSlash(Stored(*m_account, kServerName)) : std::string();
}

void TSettings::SetServerName(std::string_view serverName)
{
    std::string value = RemoveTrailingSlash(serverName);
    // An empty name skips the check and clears the stored value. Any other name must pass
    // CheckServerName, and its StoredForm is what gets written.
    if (!value.empty()) {
        const TServerAddress address = CheckServerName(value);
        if (!address.IsValid())
            throw std::runtime_error(address.Error);
        value = address.StoredForm();
    }
    WriteAccount(m_account.get(), kServerName, value);
}

std::string TSettings::ServerNameProblem() const
{
    const std::string name = GetServerName();
    // An unset name is not a problem; otherwise the text is CheckServerName's Error, empty for a
    // valid name.
    return name.empty() ? std::string() : CheckServerName(name).Error;
}

bool TSettings::IsCannedPhraseExists(std::string_view text) const
{
    // Searching from either end gives the same answer; the loop stops at the first equal phrase.
    for (auto it = CannedPhrases.rbegin(); it != CannedPhrases.rend(); ++it)
        if (*it == text)
            return true;
    return false;
}
