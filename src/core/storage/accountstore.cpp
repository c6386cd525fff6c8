// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/accountstore.h"

#include "storage/profile.h"
#include "util/codepage.h"

#include <QSettings>
#include <QStringList>

namespace {

QString Key(std::string_view key)
{
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

} // namespace

TAccountStore::TAccountStore(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings)) {}

TAccountStore::~TAccountStore() = default;

std::unique_ptr<TAccountStore> TAccountStore::OpenFile(const QString &fileName)
{
    // A store found readable by others (copied in, or made under a loose umask) is made
    // private before anything else is written to it.
    TightenToOwner(fileName);
    return std::unique_ptr<TAccountStore>(
        new TAccountStore(std::make_unique<QSettings>(fileName, QSettings::IniFormat)));
}

std::unique_ptr<TAccountStore> TAccountStore::OpenNative(const QString &organisation)
{
    return std::unique_ptr<TAccountStore>(new TAccountStore(
        std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation)));
}

QString TAccountStore::FileName() const
{
    return m_settings->fileName();
}

bool TAccountStore::ValueExists(std::string_view key) const
{
    return m_settings->contains(Key(key));
}

std::string TAccountStore::ReadString(std::string_view key) const
{
    const QVariant value = m_settings->value(Key(key));
    // A hand-edited value with a comma comes back as a list.
    if (value.typeId() == QMetaType::QStringList)
        return ToCodePage(value.toStringList().join(QStringLiteral(", ")));
    return ToCodePage(value.toString());
}

bool TAccountStore::WriteString(std::string_view key, std::string_view value)
{
    // The store holds an enciphered password: only its owner may read it. Creating
    // the file before the first write keeps it private from the start; the store's
    // own writes keep the permissions of the file they replace.
#ifdef Q_OS_WIN
    const bool isFile = m_settings->format() == QSettings::IniFormat;
#else
    const bool isFile = true;
#endif
    if (isFile && !CreatePrivateFile(FileName()))
        return false;
    const QString name = Key(key);
    const bool existed = m_settings->contains(name);
    const QVariant old = m_settings->value(name);
    m_settings->setValue(name, FromCodePage(value));
    m_settings->sync();
    if (isFile) {
        RestrictToOwner(FileName());
        // Qt's lock file beside the store is made with the process's umask.
        TightenToOwner(FileName() + QStringLiteral(".lock"));
    }
    if (m_settings->status() == QSettings::NoError)
        return true;
    // The value did not reach the store. Qt keeps unsaved values for every reader of
    // the same store, so put the stored one back: reads must show what is stored.
    if (existed)
        m_settings->setValue(name, old);
    else
        m_settings->remove(name);
    return false;
}
