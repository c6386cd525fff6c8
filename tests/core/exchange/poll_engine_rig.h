// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A headless console for tests: settings, statistics and session database in a
// temporary profile, a manual clock, and the engine on top, pointed at a server.
#include "chat/charsetclass.h"
#include "exchange/consoleengine.h"
#include "storage/accountstore.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "support/manualclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <memory>

struct TEngineRig
{
    QTemporaryDir Dir;
    TManualClock Clock{TDateTime::FromParts(2026, 1, 2, 10, 0, 0)};
    std::unique_ptr<TSettings> Settings;
    TSessionDatabase Database;
    std::unique_ptr<TStatistic> Statistic;
    TCharSetList CharSets;
    std::unique_ptr<TConsoleEngine> Engine;

    // serverName: host[:port][/path] of the service.
    explicit TEngineRig(const std::string &serverName, int statusOnStartup = 1,
                        const std::string &login = "demo", const std::string &password = "demo")
    {
        Settings =
            std::make_unique<TSettings>(Dir.filePath(QStringLiteral("config.ini")), "MainSettings",
                                        TAccountStore::OpenFile(Dir.filePath(QStringLiteral("account.ini"))));
        Settings->LoadSettings();
        Settings->SetOperatorLogin(login);
        Settings->SetOperatorPassword(password);
        Settings->SetServerName(serverName);
        Settings->StatusOnStartup = statusOnStartup;
        Settings->ReadTimeout = 5;
        Database.DbOpenDatabase(Dir.filePath(QStringLiteral("db/stats.db")));
        Statistic = std::make_unique<TStatistic>(Dir.filePath(QStringLiteral("stats.ini")), Clock);
        Engine = std::make_unique<TConsoleEngine>(*Settings, Database, *Statistic, CharSets, Clock);
    }

    // Runs the event loop until no poll runs and no follow-up is due (or the time is up).
    bool WaitIdle(int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (!Engine->IsUpdating() && Engine->Updater().IsSuspended() &&
                !Engine->IsPollRequestedWhileBusy()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                if (!Engine->IsUpdating() && Engine->Updater().IsSuspended())
                    return true;
            }
        } while (t.elapsed() < ms);
        return false;
    }

    // One poll, started by a tick of the update cycle, waited for.
    bool Poll(int ms = 10000)
    {
        Engine->UpdateTimerTimer();
        return WaitIdle(ms);
    }
};
