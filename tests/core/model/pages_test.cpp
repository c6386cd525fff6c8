// SPDX-License-Identifier: GPL-3.0-or-later
#include "assert_helpers.h"
#include "model/pages.h"
#include "model/sessions.h"

#include <gtest/gtest.h>

namespace {

TDateTime At(int hour, int minute, int second)
{
    return TDateTime::FromParts(2006, 3, 7, hour, minute, second);
}

// The default time-on "7" stands for the server's value. It stays wherever no computed value
// replaces it.
std::unique_ptr<TPage> Page(const std::string &url, TDateTime when, const std::string &timeon = "7")
{
    return std::make_unique<TPage>(url, when, timeon);
}

std::vector<std::string> Timeons(const TPages &pages)
{
    std::vector<std::string> out;
    for (int i = 0; i < pages.GetCount(); ++i)
        out.push_back(pages.GetPageTimeon(i));
    return out;
}

} // namespace

// A page is identified by its address, compared case-sensitively, and its opening time. The
// time-on value plays no part.
TEST(Pages, SameUrlAndTimeIsTheSamePage)
{
    TSession session("s");
    session.AddPage(Page("http://a/x", At(10, 0, 0)));
    EXPECT_TRUE(session.IsPageListed(TPage("http://a/x", At(10, 0, 0), "99")));
    EXPECT_FALSE(session.IsPageListed(TPage("http://a/x", At(10, 0, 1), "7")));
    EXPECT_FALSE(session.IsPageListed(TPage("http://a/X", At(10, 0, 0), "7")));
}

// An empty session or an index out of range gives "unknown page" and "--" instead of failing.
// Direct GetPage calls with a bad index raise assertions.
TEST(Pages, InvalidIndexesGivePlaceholders)
{
    TSession session("s");
    EXPECT_EQ(session.GetFirstVisitedPageUrl(), "unknown page");
    EXPECT_EQ(session.GetLastVisitedPageUrl(), "unknown page");
    EXPECT_EQ(session.GetLastVisitedPageTimeon(), "--");
    for (int i = 0; i < 3; ++i)
        session.AddPage(Page("http://a/" + std::to_string(i), At(10, i, 0), std::to_string(i)));
    EXPECT_EQ(session.GetVisitedPagesCount(), 3);
    EXPECT_EQ(session.GetVisitedPageUrl(-1), "unknown page");
    EXPECT_EQ(session.GetVisitedPageTimeon(5), "--");
    EXPECT_EQ(session.GetFirstVisitedPageUrl(), "http://a/0");
    EXPECT_EQ(session.GetLastVisitedPageUrl(), "http://a/2");
    EXPECT_EQ(session.GetLastVisitedPageTimeon(), "2");

    ExpectGlsAssertion([&] { session.Pages.GetPage(3); }, "Page index in pages list out of bounds!", "pages");
    ExpectGlsAssertion([&] { session.Pages.GetPage(-1); }, "Page index in pages list out of bounds!",
                       "pages");
    ExpectGlsAssertion([&] { session.AddPage(nullptr); }, "Added item must be an object of TPage class!",
                       "pages");
    // The failed AddPage(nullptr) added nothing.
    EXPECT_EQ(session.GetVisitedPagesCount(), 3);
}

// Each page lasts until the next one opens, and the last page gets the duration less its offset
// from the start. For the three pages, that gives 100 s, then 200 s, then 600 − 300 = 300 s.
TEST(Pages, TimeOnValuesFollowThePageTimes)
{
    const TDateTime zero;
    struct Case
    {
        const char *name;
        std::vector<TDateTime> opened;
        int32_t duration;
        std::vector<std::string> expected;
    };
    // Negative results are kept, as in 600 − 3600 = −3000. A single page opened 120 s after the
    // start gets 600 − 120 = 480.
    const Case cases[] = {
        {"three pages", {At(10, 0, 0), At(10, 1, 40), At(10, 5, 0)}, 600, {"100", "200", "300"}},
        {"page before start keeps the server's value",
         {At(9, 59, 0), At(10, 1, 40), At(10, 5, 0)},
         600,
         {"7", "200", "300"}},
        {"next to an unknown time", {At(10, 0, 0), zero, At(10, 5, 0)}, 600, {"7", "7", "300"}},
        {"last page far from the start", {At(10, 0, 0), At(11, 0, 0)}, 600, {"3600", "-3000"}},
        {"one page", {At(10, 2, 0)}, 600, {"480"}},
    };
    for (const Case &c : cases) {
        TSession session("s");
        session.StartTime = At(10, 0, 0);
        session.Duration = c.duration;
        for (size_t i = 0; i < c.opened.size(); ++i)
            session.AddPage(Page("http://a/" + std::to_string(i), c.opened[i]));
        session.UpdatePagesTimeonValues();
        EXPECT_EQ(Timeons(session.Pages), c.expected) << c.name;
    }

    TPages pages;
    pages.Add(Page("a", At(10, 0, 0)));
    pages.Add(Page("b", At(10, 1, 0)));
    // Only the last page is computed: 600 − 60 = 540. The first page keeps its server value.
    pages.UpdateLastPageTimeOnValue(600, At(10, 0, 0));
    EXPECT_EQ(Timeons(pages), (std::vector<std::string>{"7", "540"}));
    TPages none;
    none.UpdateTimeOnValues(600, At(10, 0, 0)); // nothing to do, nothing fails
    // The result is the number of seconds between the two times, as text.
    EXPECT_EQ(CalculateTimeonValue(At(10, 0, 0), At(10, 1, 40)), "100");
}

// Both lists get the same pages and the same duration and start at every step. After each step,
// the kept values must equal those from a full recomputation.
TEST(Pages, TimeOnValuesKeptUpToDateEqualTheFullComputation)
{
    // Each poll may add pages, move the start or advance the duration; the values kept
    // up to date step by step equal those computed afresh every time with the same
    // history (pages before the start keep what they were given last).
    const TDateTime zero;
    struct Step
    {
        std::vector<TDateTime> added;
        TDateTime start;
        int32_t duration;
    };
    const Step steps[] = {
        {{At(10, 0, 0), At(10, 1, 40)}, At(10, 0, 0), 200},
        {{}, At(10, 0, 0), 230},             // nothing new: the last page alone
        {{At(10, 5, 0)}, At(10, 0, 0), 400}, // a page: the one before it changes
        {{}, At(10, 1, 0), 400},             // a later start: the first page keeps its value
        {{}, At(10, 1, 0), 410},
        {{zero, At(10, 9, 0)}, At(10, 1, 0), 600}, // a page without a time
        {{}, At(9, 0, 0), 4000},                   // an earlier start: all computed again
        {{}, At(9, 0, 0), 4100},
        {{At(9, 30, 0)}, At(9, 0, 0), 4200}, // a page opened before the one before it
        {{}, At(11, 0, 0), -50},
    };
    TPages kept, fresh;
    for (size_t n = 0; n < std::size(steps); ++n) {
        const Step &step = steps[n];
        for (const TDateTime &opened : step.added) {
            kept.Add(Page("p", opened));
            fresh.Add(Page("p", opened));
        }
        kept.UpdateTimeOnValues(step.duration, step.start);
        fresh.RecomputeTimeOnValues(step.duration, step.start);
        EXPECT_EQ(Timeons(kept), Timeons(fresh)) << "step " << n;
    }
    // The final values pin down the history-dependent cases, such as pages that keep an earlier
    // value.
    EXPECT_EQ(Timeons(kept), (std::vector<std::string>{"100", "200", "170", "7", "2340", "-5450"}));
}

// The duration is shown as a time of day. Hours wrap at 24, so 90000 s, which is 25 h, reads
// 01:00:00, and a negative duration shows its magnitude.
TEST(Session, DurationStringIsATimeOfDay)
{
    const std::pair<int32_t, const char *> cases[] = {
        {0, "00:00:00"}, {3725, "01:02:05"}, {86399, "23:59:59"}, {90000, "01:00:00"}, {-5, "00:00:05"},
    };
    for (auto [duration, expected] : cases) {
        TSession session("s");
        session.Duration = duration;
        EXPECT_EQ(session.GetDurationString("hh:mm:ss"), expected) << duration;
    }
}
