#pragma once
// A main window on a temporary profile, as the program entry builds it.
#include "chat/charsetclass.h"
#include "exchange/consoleengine.h"
#include "gui/console/mainwindow.h"
#include "gui/console/modalquestions.h"
#include "storage/accountstore.h"
#include "storage/profile.h"
#include "storage/settings.h"
#include "util/datetime.h"

#include <QTemporaryDir>
#include <memory>

struct TConsoleProfile
{
    explicit TConsoleProfile(const QString &folder) : profile(folder, true)
    {
        settings =
            std::make_unique<TSettings>(profile.ConfigIniPath(), "MainSettings", profile.OpenAccountStore());
        settings->LoadSettings();
    }
    void SetAccount(const std::string &login, const std::string &server)
    {
        settings->SetOperatorLogin(login);
        settings->SetOperatorPassword("secret");
        settings->SetServerName(server);
    }

    TProfile profile;
    std::unique_ptr<TSettings> settings;
    TCharSetList charSets;
    TManualClock clock{TDateTime::FromParts(2026, 12, 13, 10, 0, 0)};
    TPresetQuestions questions;

    // A main window after its creation; nullptr (and the error) when creation failed.
    std::unique_ptr<TMainWindow> CreateForm(QString *error = nullptr)
    {
        auto form = std::make_unique<TMainWindow>(
            TConsoleContext{*settings, charSets, clock, profile.Folder(), &questions});
        QString why;
        if (!form->FormCreate(&why)) {
            if (error)
                *error = why;
            return nullptr;
        }
        return form;
    }
};
