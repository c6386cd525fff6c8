// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// The Exec key's quoting: inside double quotes a backslash, a double quote, a dollar
// sign and a back quote are escaped with a backslash; the file format then doubles
// every backslash once more.
QString QuoteExec(const QString &path)
{
    // Each backslash, double quote, dollar sign or back quote gets a backslash before it; every
    // other character, spaces included, is kept as it is inside the quotes.
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The doubling also covers the backslashes the loop just added: a"b becomes a\"b and then
    // a\\"b, and a\b becomes a\\b and then a\\\\b.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

// The folder comes from Qt's generic config location and may not exist yet; Write creates it.
TAutostartEntry::TAutostartEntry()
    : m_fileName(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                     .filePath(QStringLiteral("autostart/convowick.desktop")))
{
}

bool TAutostartEntry::Exists() const
{
    return QFileInfo::exists(m_fileName);
}

QByteArray TAutostartEntry::EntryText(const QString &executablePath)
{
    // Line breaks in a path would start new keys of the entry.
    QString path = executablePath;
    // Only line breaks are dropped; quotes and other special characters are left for QuoteExec to
    // escape.
    path.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Convowick\n"
                                  "Comment=Operator console for live web-site support\n"
                                  "Icon=convowick\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n");
    text += QStringLiteral("Exec=") + QuoteExec(path) + QLatin1Char('\n');
    return text.toUtf8();
}

bool TAutostartEntry::Write(const QString &executablePath, QString *error) const
{
    // mkpath also returns true when the folder already exists, so only a folder that cannot be
    // made stops the write.
    if (!QDir().mkpath(QFileInfo(m_fileName).absolutePath())) {
        if (error)
            *error = QStringLiteral("Cannot create the folder of %1").arg(m_fileName);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // open, write or commit leaves any earlier entry untouched.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(EntryText(executablePath)) < 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(m_fileName, file.errorString());
        return false;
    }
    return true;
}

bool TAutostartEntry::Remove(QString *error) const
{
    // No entry already means the option is off, so this is success and error is not touched.
    if (!Exists())
        return true;
    QFile file(m_fileName);
    if (file.remove())
        return true;
    if (error)
        *error = QStringLiteral("Cannot remove %1: %2").arg(m_fileName, file.errorString());
    return false;
}

bool TAutostartEntry::Apply(bool runOnStart, const QString &executablePath, QString *error) const
{
    return runOnStart ? Write(executablePath, error) : Remove(error);
}
