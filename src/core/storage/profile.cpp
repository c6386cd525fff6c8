// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/profile.h"

#include "storage/accountstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

TProfile TProfile::Resolve(const QString &homeOption, const QString &executableFolder)
{
    // --home wins even when that folder does not exist yet; absolutePath resolves a relative path
    // against the current directory.
    if (!homeOption.isEmpty())
        return TProfile(QDir(homeOption).absolutePath(), true);
    // The portable case needs config.ini to be a regular file; a folder of that name does not
    // count.
    if (!executableFolder.isEmpty() &&
        QFileInfo(QDir(executableFolder).filePath(QStringLiteral("config.ini"))).isFile())
        return TProfile(QDir(executableFolder).absolutePath(), false);
    return TProfile(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation), false);
}

TProfile::TProfile(QString folder, bool isHomeOption)
    : m_folder(std::move(folder)), m_isHomeOption(isHomeOption)
{
}

bool TProfile::CreateFolder(QString *error) const
{
    // An empty folder name counts as failure.
    if (!m_folder.isEmpty() && MakePrivateFolder(m_folder))
        return true;
    if (error)
        *error =
            QStringLiteral("cannot create the profile folder %1").arg(QDir::toNativeSeparators(m_folder));
    return false;
}

QString TProfile::Path(const char *name) const
{
    return QDir(m_folder).filePath(QString::fromLatin1(name));
}

QString TProfile::ConfigIniPath() const
{
    return Path("config.ini");
}

QString TProfile::StatsIniPath() const
{
    return Path("stats.ini");
}

QString TProfile::DbFolder() const
{
    return Path("db");
}

QString TProfile::DbPath() const
{
    return QDir(DbFolder()).filePath(QStringLiteral("stats.db"));
}

QString TProfile::AccountIniPath() const
{
    return Path("account.ini");
}

std::unique_ptr<TAccountStore> TProfile::OpenAccountStore() const
{
    // Only with --home does the account live in a file inside the profile.
    if (m_isHomeOption)
        return TAccountStore::OpenFile(AccountIniPath());
    return TAccountStore::OpenNative();
}

bool MakePrivateFolder(const QString &folder)
{
    // An existing folder is accepted with its rights unchanged.
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    const QString path = info.absoluteFilePath();
    const QString parent = QFileInfo(path).absolutePath();
    // The recursion creates missing ancestors first and stops at the root, where the parent equals
    // the path. For /a/b/c with only /a present, /a/b is made, then /a/b/c.
    if (parent != path && !MakePrivateFolder(parent))
        return false;
    if (QDir().mkdir(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return true;
    return QFileInfo(path).isDir(); // made meanwhile by someone else
}

bool CreatePrivateFile(const QString &fileName)
{
    if (QFileInfo::exists(fileName))
        return true;
    if (!MakePrivateFolder(QFileInfo(fileName).absolutePath()))
        return false;
    QFile file(fileName);
    // NewOnly fails when the file already exists; a file made meanwhile elsewhere still counts as
    // success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        return QFileInfo::exists(fileName);
    return true;
}

bool RestrictToOwner(const QString &fileName)
{
    return QFile::setPermissions(fileName, QFile::ReadOwner | QFile::WriteOwner);
}

bool TightenToOwner(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile())
        return true; // missing, or not ours to change (a folder in its place fails later)
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // With no group or other bits set, nothing needs changing.
    if (!(info.permissions() & others))
        return true;
    return RestrictToOwner(fileName);
}
