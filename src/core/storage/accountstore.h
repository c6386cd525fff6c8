// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-user store of the operator account: login, enciphered password and server
// name, read and written one value at a time, each write reaching the store at once.
// With a profile folder given on the command line it is the file account.ini there;
// otherwise the native per-user store of organisation "Guestlens" (the registry on
// Windows, ~/.config/Guestlens.conf on Linux).
#include <QString>

#include <memory>
#include <string>
#include <string_view>

class QSettings;

class TAccountStore
{
public:
    static std::unique_ptr<TAccountStore> OpenFile(const QString &fileName);
    static std::unique_ptr<TAccountStore>
    OpenNative(const QString &organisation = QStringLiteral("Guestlens"));
    ~TAccountStore();

    // The value as a byte text in the console's code page; empty when absent.
    std::string ReadString(std::string_view key) const;
    bool ValueExists(std::string_view key) const;
    // Writes the value at once. False when the store could not be written.
    bool WriteString(std::string_view key, std::string_view value);
    // Where the values live (a file path; a registry path on Windows).
    QString FileName() const;

private:
    explicit TAccountStore(std::unique_ptr<QSettings> settings);
    std::unique_ptr<QSettings> m_settings;
};
