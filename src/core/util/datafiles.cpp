// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/datafiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString InstalledDataFolder(const QString &executableFolder)
{
    // The ".." is removed as text by cleanPath and not looked up on disk, so "/usr/bin" gives
    // "/usr/share/convowick" whether or not that folder exists.
    return QDir::cleanPath(QDir(executableFolder).filePath(QStringLiteral("../share/convowick")));
}

QStringList DataSearchFolders(const QString &profileFolder, const QString &executableFolder)
{
    QStringList folders;
    auto add = [&folders](const QString &folder) {
        if (folder.isEmpty())
            return;
        // A relative folder is made absolute against the working folder before the duplicate
        // check, so "." and the working folder's full path count as one entry.
        const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
        if (!folders.contains(absolute))
            folders << absolute;
    };
    add(QDir::currentPath());
    add(profileFolder);
    add(executableFolder);
    if (!executableFolder.isEmpty())
        add(InstalledDataFolder(executableFolder));
    return folders;
}

QString FindDataPath(const QString &relativePath, const QString &profileFolder,
                     const QString &executableFolder)
{
    // The fallback applies only while a QCoreApplication exists; without one the executable folder
    // stays empty and the installed folder is not searched.
    const QString exe = executableFolder.isEmpty() && QCoreApplication::instance()
                            ? QCoreApplication::applicationDirPath()
                            : executableFolder;
    for (const QString &folder : DataSearchFolders(profileFolder, exe)) {
        const QString candidate = QDir(folder).filePath(relativePath);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}
