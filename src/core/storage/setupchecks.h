// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules behind the settings dialog and the first-start wizard, kept apart from
// the windows so that they can be tested without them: the account checks and their
// messages, the update-interval choices and the number fields' fallbacks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the operator typed for the account.
struct TAccountEntry
{
    std::string ServerName;
    std::string Login;
    std::string Password;
    std::string Confirm;
};

// The first check that fails, in the order the operator sees them ("ServerName is
// empty", "OperatorId is empty", "Password is empty", "Entered passwords do not match
// each other"); empty when the entry passes. The passwords are compared exactly.
std::string CheckAccountEntry(const TAccountEntry &entry);
// True when the entry passes every check (the wizard's "Finish" is enabled then).
inline bool IsAccountEntryComplete(const TAccountEntry &entry)
{
    return CheckAccountEntry(entry).empty();
}

// The update-interval list: "2 seconds", "5 seconds", "10 seconds", "15 seconds",
// "30 seconds", "1 minute".
constexpr int kRefreshChoiceCount = 6;
const char *RefreshChoiceText(int index);
// The list entry a stored interval shows; a value not in the list shows "15 seconds".
int RefreshIntervalToChoice(int32_t seconds);
// The seconds an entry stands for; anything outside the list is 15.
int32_t RefreshChoiceToInterval(int index);

// A text that reads as a whole number (blanks around it allowed), or nothing.
std::optional<int32_t> ReadWholeNumber(std::string_view text);
// ProxyPort: the text when it reads as a whole number, else empty.
std::string ProxyPortFromText(std::string_view text);
// RequestChatIn: the number when the text reads as one, else 60.
int32_t RequestChatInFromText(std::string_view text);
