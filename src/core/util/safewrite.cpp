// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/safewrite.h"

#include <QFileDevice>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

bool Fail(QSaveFile &file, const QString &reason, QString *error)
{
    file.cancelWriting();
    if (error)
        *error = reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
    return false;
}

} // namespace

bool WriteFileAtomically(const QString &fileName, const QByteArray &bytes, bool ownerOnly, QString *error)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return Fail(file, file.errorString(), error);
    // QSaveFile::commit() does not notice that its own buffered write failed (it renames
    // the short temporary file over the old one and reports success), so every byte is
    // written, flushed and checked here first.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError)
        return Fail(file, file.errorString(), error);
#ifdef Q_OS_UNIX
    // A file system that allocates late reports a full disk only here.
    if (::fsync(file.handle()) != 0)
        return Fail(file, QString::fromLocal8Bit(std::strerror(errno)), error);
#endif
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
