// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Questions answered from a preset; remembers what was asked.
#include "gui/console/modalquestions.h"

#include <QString>

class TPresetQuestions : public TModalQuestions
{
public:
    // Returned by every AskYesNo; the default it passes in is ignored.
    bool Answer = true;
    // Counts the calls to AskYesNo, ShowError and ShowInformation together.
    int Asked = 0;
    QString LastCaption;
    QString LastText;
    bool AskYesNo(QWidget *, const QString &caption, const QString &text, bool) override
    {
        ++Asked;
        LastCaption = caption;
        LastText = text;
        return Answer;
    }
    void ShowError(QWidget *, const QString &caption, const QString &text) override
    {
        ++Asked;
        LastCaption = caption;
        LastText = text;
    }
    void ShowInformation(QWidget *p, const QString &caption, const QString &text) override
    {
        // Information goes through ShowError, so it counts and records the same way.
        ShowError(p, caption, text);
    }
};
