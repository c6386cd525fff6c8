// SPDX-License-Identifier: GPL-3.0-or-later
// Tests never touch the real home: before anything reads a per-user location, the
// configuration home moves to a temporary folder that lives as long as the tests.
#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

namespace {

struct TTemporaryConfigHome
{
    TTemporaryConfigHome()
    {
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }
    QTemporaryDir dir;
};

const TTemporaryConfigHome kConfigHome;

} // namespace
