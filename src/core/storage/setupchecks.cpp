// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/setupchecks.h"

#include <charconv>

namespace {

struct TRefreshChoice
{
    const char *Text;
    int32_t Seconds;
};

// Sized by kRefreshChoiceCount from the header; the order here is the order of the list entries.
constexpr TRefreshChoice kRefreshChoices[kRefreshChoiceCount] = {
    {"2 seconds", 2},   {"5 seconds", 5},   {"10 seconds", 10},
    {"15 seconds", 15}, {"30 seconds", 30}, {"1 minute", 60},
};
// Index 3 is the fallback of both conversions below.
constexpr int kDefaultRefreshChoice = 3; // "15 seconds"

// Only spaces and tabs are trimmed; line breaks stay and make the number unreadable.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

// The checks run in this order and the first failure is returned.
std::string CheckAccountEntry(const TAccountEntry &entry)
{
    if (entry.ServerName.empty())
        return "ServerName is empty";
    if (entry.Login.empty())
        return "OperatorId is empty";
    if (entry.Password.empty())
        return "Password is empty";
    if (entry.Password != entry.Confirm)
        return "Entered passwords do not match each other";
    return {};
}

const char *RefreshChoiceText(int index)
{
    if (index < 0 || index >= kRefreshChoiceCount)
        return "";
    return kRefreshChoices[index].Text;
}

// The seconds must match exactly: 20 gives index 3, shown as "15 seconds".
int RefreshIntervalToChoice(int32_t seconds)
{
    for (int i = 0; i < kRefreshChoiceCount; ++i)
        if (kRefreshChoices[i].Seconds == seconds)
            return i;
    return kDefaultRefreshChoice;
}

int32_t RefreshChoiceToInterval(int index)
{
    if (index < 0 || index >= kRefreshChoiceCount)
        return kRefreshChoices[kDefaultRefreshChoice].Seconds;
    return kRefreshChoices[index].Seconds;
}

std::optional<int32_t> ReadWholeNumber(std::string_view text)
{
    text = Trimmed(text);
    // std::from_chars does not accept a leading '+', so it is dropped here first.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow such as "99999999999" and trailing text such as "12abc" both give nothing; " 42 "
    // gives 42.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string ProxyPortFromText(std::string_view text)
{
    const std::optional<int32_t> port = ReadWholeNumber(text);
    // The port text comes back normalized, so " 080" is stored as "80".
    return port ? std::to_string(*port) : std::string();
}

int32_t RequestChatInFromText(std::string_view text)
{
    return ReadWholeNumber(text).value_or(60);
}
