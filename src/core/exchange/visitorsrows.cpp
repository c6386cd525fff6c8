// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/visitorsrows.h"

#include "model/sessions.h"
#include "util/utils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace {

// One entry per column in display order: caption, width and centring; column 3 is
// kVisitorsTimeColumn, and VisitorsColumn clamps any index into this table.
constexpr std::array<TVisitorsColumn, kVisitorsColumnCount> kColumns{{
    {"IP", 150, false},
    {"V", 30, true},
    {"P", 30, true},
    {"On Site", 80, true},
    {"Refer", 244, false},
}};

// Shown both for a pages row of a session with no pages and for a page row whose index lies
// outside the session's pages.
const char *const kNoPages = "[Have no visited pages]";

// ASCII-only lowering: bytes outside 'A'..'Z', including those of multi-byte characters, stay as
// they are, so only Latin letters match regardless of case.
unsigned char Fold(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The needle must already be folded; only the text's bytes are folded in the comparison, so each
// search folds nothing twice.
bool ContainsFolded(std::string_view text, std::string_view folded)
{
    if (folded.size() > text.size())
        return false;
    const auto hit = std::search(text.begin(), text.end(), folded.begin(), folded.end(),
                                 [](char a, char b) { return Fold(static_cast<unsigned char>(a)) == b; });
    return hit != text.end();
}

// For example, "/index.html" with a time of "45" gives "/index.html  [45 sec]".
std::string PageLine(const std::string &url, const std::string &timeon)
{
    return url + "  [" + FormatTimeon(timeon) + "]";
}

} // namespace

const TVisitorsColumn &VisitorsColumn(int column)
{
    // An out-of-range column falls back to the nearest end: -1 gives the "IP" column, 9 gives
    // "Refer".
    return kColumns[static_cast<size_t>(std::clamp(column, 0, kVisitorsColumnCount - 1))];
}

std::string FormatTimeon(std::string_view seconds)
{
    int64_t n = 0;
    // The whole text must be a number: "12x" or an empty text counts as 0, while a sign is
    // accepted.
    const auto [end, error] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), n);
    if (error != std::errc() || end != seconds.data() + seconds.size())
        n = 0;
    // Minutes are truncated: 300 gives "300 sec", 301 gives "5 min", 3599 gives "59 min".
    if (n <= 300)
        return std::to_string(n) + " sec";
    return std::to_string(n / 60) + " min";
}

std::string VisitorsCellText(const TSession &session, TNodeKind kind, int pageIndex, int column)
{
    if (kind != TNodeKind::Session && column != 0)
        return {};
    const int pages = session.GetVisitedPagesCount();
    switch (kind) {
    case TNodeKind::Session:
        switch (column) {
        case 0:
            return session.Ip + " (" + session.Country + ")";
        case 1:
            return std::to_string(session.Visits);
        case 2:
            return std::to_string(pages);
        case kVisitorsTimeColumn:
            return session.GetDurationString("hh:mm:ss");
        case 4:
            // A visitor who arrived with no referrer host shows kDirectRequest instead of an empty
            // cell.
            return session.ReferrerHost.empty() ? std::string(kDirectRequest) : session.ReferrerHost;
        default:
            return {};
        }
    case TNodeKind::Keywords:
        return "Keywords: " + (session.SearchPhrase.empty() ? std::string("None") : session.SearchPhrase);
    case TNodeKind::Pages:
        if (pages == 0)
            return kNoPages;
        return "[" + std::to_string(pages) + "] " +
               PageLine(session.GetLastVisitedPageUrl(), session.GetLastVisitedPageTimeon());
    case TNodeKind::Page:
        if (pageIndex < 0 || pageIndex >= pages)
            return kNoPages;
        return PageLine(session.GetVisitedPageUrl(pageIndex), session.GetVisitedPageTimeon(pageIndex));
    }
    return {};
}

std::string VisitorsHintText(const TSession &session, TDateTime lastServerTime)
{
    const int64_t seconds = TimestampSecondsDiffrence(session.StartTime, lastServerTime);
    char onSite[32];
    // Hours wrap at 24: 90061 seconds (25 h 1 min 1 s) shows as 01:01:01.
    std::snprintf(onSite, sizeof onSite, "%02d:%02d:%02d", static_cast<int>((seconds / 3600) % 24),
                  static_cast<int>((seconds / 60) % 60), static_cast<int>(seconds % 60));
    const bool hasPages = session.GetVisitedPagesCount() > 0;
    // With no pages, both the current and the entry page read "Unknown".
    const std::string current = hasPages ? session.GetLastVisitedPageUrl() : "Unknown";
    const std::string entry = hasPages ? session.GetFirstVisitedPageUrl() : "Unknown";
    return "User IP: " + session.Ip + "\nDuration: " + onSite + "\nCurrent page: " + current +
           "\nReferrer: " + session.FirstRefer + "\nEntry page: " + entry + "\n";
}

int VisitorsImageIndex(const TSession &session, TNodeKind kind, int column, bool chatting, bool requesting,
                       int blinkPhase)
{
    if (column != 0)
        return -1;
    if (kind == TNodeKind::Page)
        return 0;
    if (kind != TNodeKind::Session)
        return -1;
    // Visits are capped at 4, so 7 visits give base 4; chatting in phase 0 then gives 12,
    // requesting gives 8, and chatting wins when both are set.
    const int base = session.Visits < 5 ? session.Visits : 4;
    if (chatting && blinkPhase == 0)
        return base + 8;
    if (requesting && blinkPhase == 0)
        return base + 4;
    return base;
}

TSessionMark VisitorsSessionMark(const TSession &session, bool chatting, bool requesting, int blinkPhase)
{
    // An offline session shows as offline even while chatting or requesting; a request alternates
    // between its two marks with the blink phase.
    if (session.State == "2")
        return TSessionMark::Offline;
    if (chatting)
        return TSessionMark::Chat;
    if (requesting)
        return blinkPhase == 0 ? TSessionMark::Request : TSessionMark::RequestLight;
    return TSessionMark::Visitor;
}

bool SessionMatchesSearch(const TSession &session, std::string_view text)
{
    if (text.empty())
        return true;
    // The search text is folded once here so that each field is folded only during comparison.
    std::string folded(text);
    for (char &c : folded)
        c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
    for (const std::string *field : {&session.Ip, &session.Country, &session.FirstRefer,
                                     &session.SessionRefer, &session.ReferrerHost, &session.SearchPhrase}) {
        if (ContainsFolded(*field, folded))
            return true;
    }
    // The page addresses are tried only after none of the six session fields matched.
    for (int i = 0; i < session.GetVisitedPagesCount(); ++i) {
        if (ContainsFolded(session.Pages.GetPage(i).Url, folded))
            return true;
    }
    return false;
}
