// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A main window on a temporary profile, as the program entry builds it.
#include "chat/charsetclass.h"
#include "exchange/consoleengine.h"
#include "gui/console/mainwindow.h"
#include "storage/accountstore.h"
#include "storage/profile.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "support/manualclock.h"
#include "support/presetquestions.h"
#include "util/datetime.h"

#include <QTemporaryDir>
#include <exception>
#include <memory>

struct TConsoleProfile
{
    explicit TConsoleProfile(const QString &folder) : profile(folder, true)
    {
        settings =
            std::make_unique<TSettings>(profile.ConfigIniPath(), "MainSettings", profile.OpenAccountStore());
        settings->LoadSettings();
    }
    void SetAccount(const std::string &login, const std::string &server,
                    const std::string &password = "secret")
    {
        settings->SetOperatorLogin(login);
        settings->SetOperatorPassword(password);
        settings->SetServerName(server);
    }

    TProfile profile;
    std::unique_ptr<TSettings> settings;
    TCharSetList charSets;
    TManualClock clock{TDateTime::FromParts(2026, 12, 13, 10, 0, 0)};
    TPresetQuestions questions;

    // The engine, its database and statistics, as the program entry builds them; false
    // (and the error) when the database cannot be opened.
    bool OpenEngine(QString *error = nullptr)
    {
        try {
            database = std::make_unique<TSessionDatabase>();
            database->DbOpenDatabase(profile.DbPath());
        } catch (const std::exception &e) {
            database.reset();
            if (error)
                *error = QString::fromLocal8Bit(e.what());
            return false;
        }
        statistic = std::make_unique<TStatistic>(profile.StatsIniPath(), clock);
        engine = std::make_unique<TConsoleEngine>(*settings, *database, *statistic, charSets, clock);
        return true;
    }

    // A main window on a new engine; nullptr (and the error) when the engine cannot be
    // built.
    std::unique_ptr<TMainWindow> CreateForm(QString *error = nullptr)
    {
        if (!OpenEngine(error))
            return nullptr;
        return std::make_unique<TMainWindow>(
            TConsoleContext{*settings, *engine, *statistic, clock, &questions});
    }

    // Ends a window and its engine as the program does: the window first.
    void Close(std::unique_ptr<TMainWindow> &form)
    {
        form.reset();
        engine.reset();
        statistic.reset();
        database.reset();
    }

    std::unique_ptr<TSessionDatabase> database;
    std::unique_ptr<TStatistic> statistic;
    std::unique_ptr<TConsoleEngine> engine;
};
