// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dialogs that the main window's menus open. The program entry plugs them in; an
// empty entry leaves its menu item disabled.
#include <functional>

struct TConsoleDialogs
{
    std::function<void(int page)> ShowSettings; // the settings dialog on a page (0 = first)
    std::function<void()> ShowSessionReport;
    std::function<void()> ShowTrafficReport;
    // The first-start wizard: true when the operator finished it with a login.
    std::function<bool()> RunFirstStartWizard;
    // "Missed chat requests": the chat requests that ended unanswered.
    std::function<void()> ShowMissedRequests;
};
