// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A test with a temporary folder and settings whose files ("config.ini", "account.ini")
// live in it.
#include "storage/accountstore.h"
#include "storage/settings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class TSettingsFolderTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString Path(const QString &name) const { return dir.filePath(name); }
    std::unique_ptr<TSettings> Settings()
    {
        return std::make_unique<TSettings>(Path(QStringLiteral("config.ini")), "MainSettings",
                                           TAccountStore::OpenFile(Path(QStringLiteral("account.ini"))));
    }
};
