// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Run automatically when I log in": the desktop's autostart entry
// (<XDG config home>/autostart/convowick.desktop), written when the option is on and
// removed when it is off.
#include <QString>

class TAutostartEntry
{
public:
    // The entry in the user's autostart folder.
    TAutostartEntry();
    // An entry at a given path (tests).
    explicit TAutostartEntry(QString fileName) : m_fileName(std::move(fileName)) {}

    const QString &FileName() const { return m_fileName; }
    bool Exists() const;
    // The entry's Exec line starts the executable (its path in double quotes). False
    // with the reason when the file cannot be written.
    bool Write(const QString &executablePath, QString *error = nullptr) const;
    // Removes the entry; true when none is left.
    bool Remove(QString *error = nullptr) const;
    // Writes or removes the entry.
    bool Apply(bool runOnStart, const QString &executablePath, QString *error = nullptr) const;

    // The entry's text for an executable.
    static QByteArray EntryText(const QString &executablePath);

private:
    QString m_fileName;
};
