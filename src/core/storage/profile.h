// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The profile folder: the one place that knows where the console keeps its files.
// It is the folder given by --home (created when missing); else the executable's
// folder when that holds config.ini (a portable install); else the per-user
// configuration folder of the platform.
#include <QString>

#include <memory>

class TAccountStore;

class TProfile
{
public:
    static TProfile Resolve(const QString &homeOption, const QString &executableFolder);
    TProfile(QString folder, bool isHomeOption);

    const QString &Folder() const { return m_folder; }
    bool IsHomeOption() const { return m_isHomeOption; }
    // Creates the folder when missing; false (with a reason) when it cannot be made.
    bool CreateFolder(QString *error = nullptr) const;

    QString ConfigIniPath() const;  // config.ini
    QString StatsIniPath() const;   // stats.ini
    QString DbFolder() const;       // db
    QString DbPath() const;         // db/stats.db
    QString AccountIniPath() const; // account.ini (with --home only)
    // The account store: account.ini with --home, else the native per-user store.
    std::unique_ptr<TAccountStore> OpenAccountStore() const;

private:
    QString Path(const char *name) const;
    QString m_folder;
    bool m_isHomeOption;
};

// Creates the folder and every missing folder above it, each readable, writable and
// searchable by its owner only (0700): the profile holds visitor addresses, transcripts
// and the enciphered password. A folder that already exists is left as it is.
bool MakePrivateFolder(const QString &folder);
// Creates an empty file readable and writable by its owner only, unless the file
// exists; the folder is created too. False when neither holds afterwards.
bool CreatePrivateFile(const QString &fileName);
// Makes an existing file readable and writable by its owner only.
bool RestrictToOwner(const QString &fileName);
// Makes a regular file private (0600) when it has wider rights; true when it is
// private (or is no regular file) afterwards.
bool TightenToOwner(const QString &fileName);
