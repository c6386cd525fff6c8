// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the console finds its data files (the character sets, the bundled sounds).
// An installed console keeps them in <prefix>/share/convowick beside <prefix>/bin; a
// build tree and a portable copy keep them beside the executable. What the operator
// put into the working folder or the profile comes first, so a set of their own
// replaces the bundled one without touching the installation.
#include <QString>
#include <QStringList>

// The installed data folder for an executable in `executableFolder`:
// <executableFolder>/../share/convowick, cleaned.
QString InstalledDataFolder(const QString &executableFolder);

// The folders searched, in order: the working folder, the profile folder (when given),
// the executable's folder, the installed data folder. Duplicates are dropped.
QStringList DataSearchFolders(const QString &profileFolder, const QString &executableFolder);

// The absolute path of `relativePath` (a file or a folder) in the first search folder
// that holds it; empty when none does. Without an executable folder, the running
// program's own folder is used.
QString FindDataPath(const QString &relativePath, const QString &profileFolder,
                     const QString &executableFolder = QString());
