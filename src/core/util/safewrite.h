// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Replacing a file as a whole, or not at all. The new contents go to a temporary file
// beside the old one, which is renamed over it only once every byte is known to have
// reached the disk; on any failure (a full disk, a quota, a file-size limit) the
// temporary file is removed and the old file stays as it was.
#include <QByteArray>
#include <QString>

// ownerOnly: the file is left readable and writable by its owner only (also when an
// existing file had wider rights). Returns false with the reason in *error.
bool WriteFileAtomically(const QString &fileName, const QByteArray &bytes, bool ownerOnly,
                         QString *error = nullptr);
