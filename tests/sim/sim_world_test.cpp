// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated site without a server: the crowd, its behaviour over time, and the
// strict number and time stamp readers the server's input checks rely on.
#include "sim/sim_text.h"
#include "sim/sim_world.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Parses a stamp in the strict form the tests use; an unreadable stamp is reported as a test
// failure and yields 0.
int64_t At(const char *stamp)
{
    int64_t ms = 0;
    EXPECT_TRUE(SimParseTimestamp(stamp, ms)) << stamp;
    return ms;
}

TEST(SimWorld, CrowdBehavesLikeASiteOverTwoHours)
{
    SimWorldConfig config;
    config.seed = 5;
    config.visitors = 60;
    config.startMs = At("20260101100000");
    SimWorld world(config);

    // Both bounds start at the starting crowd, so a site that never changed size leaves them
    // equal.
    size_t fewest = world.VisitorCount(), most = world.VisitorCount();
    bool offline = false, searched = false, requested = false, typing = false, cyrillicLine = false,
         entityLine = false, answered = false;
    std::set<int> chats;
    std::set<std::string> invited;
    // Steps the site in 5 s ticks over two hours, 1440 ticks in all, and checks the crowd after
    // each.
    for (int64_t t = config.startMs; t < config.startMs + 2 * 3600 * 1000; t += 5000) {
        world.AdvanceTo(t);
        fewest = std::min(fewest, world.VisitorCount());
        most = std::max(most, world.VisitorCount());
        std::vector<std::string> accept;
        std::vector<int> say;
        for (const auto &[order, v] : world.Visitors()) {
            // The test takes state "2" to mean offline.
            offline |= v->state == "2";
            searched |= v->firstRefer.find("q=") != std::string::npos ||
                        v->firstRefer.find("p=") != std::string::npos;
            // Every visitor has at least one page, and page times must not decrease, must not run
            // ahead of the world's clock and must not precede the visitor's arrival.
            ASSERT_FALSE(v->pages.empty());
            for (size_t i = 0; i < v->pages.size(); ++i) {
                EXPECT_LE(v->pages[i].ms, world.Now());
                EXPECT_GE(v->pages[i].ms, v->startMs);
                if (i > 0) {
                    EXPECT_GE(v->pages[i].ms, v->pages[i - 1].ms);
                }
            }
            if (v->request) {
                requested = true;
                accept.push_back(v->sid);
            }
            if (v->chat) {
                chats.insert(v->chat->id);
                typing |= v->chat->typing;
                // With no phrases, the empty default phrase has no author, so the checks below are
                // skipped for that chat.
                const SimPhrase &last = v->chat->phrases.empty() ? SimPhrase{} : v->chat->phrases.back();
                if (last.author == "0") {
                    // Counts as answered when the line before the visitor's last line came from
                    // the operator's login.
                    answered |= v->chat->phrases.size() >= 2 &&
                                v->chat->phrases[v->chat->phrases.size() - 2].author == config.login;
                    // Only windows-1251 chats are checked, and only when the first byte is 0xC0 or
                    // higher, where that code page puts its Cyrillic letters.
                    cyrillicLine |= v->chat->charset == "windows-1251" &&
                                    static_cast<unsigned char>(last.html[0]) >= 0xC0;
                    entityLine |= last.html.find('&') != std::string::npos;
                    say.push_back(v->chat->id);
                }
            } else if (!v->request && v->state != "2" && invited.insert(v->sid).second &&
                       invited.size() % 7 == 0) {
                world.Invite({v->sid}, "Hello!");
            }
        }
        // Requests are accepted and replies sent only after the walk over Visitors() for this tick
        // has finished.
        for (const std::string &sid : accept)
            EXPECT_TRUE(world.Accept(sid));
        for (int chatId : say)
            EXPECT_TRUE(world.OperatorSay(chatId, "Sure&nbsp;thing").has_value());
    }
    // Newcomers replace the visitors who leave, so the site stays near its size.
    EXPECT_GE(fewest, 40u);
    // The crowd never grows past config.visitors (60).
    EXPECT_LE(most, 60u);
    EXPECT_TRUE(offline);
    EXPECT_TRUE(searched);
    EXPECT_TRUE(requested);
    EXPECT_TRUE(typing);
    EXPECT_TRUE(cyrillicLine);
    EXPECT_TRUE(entityLine);
    EXPECT_TRUE(answered);
    EXPECT_GE(chats.size(), 5u);
    // Chats end by themselves; an ended chat stays known for its transcript.
    int ended = 0;
    for (int id : chats)
        ended += world.FindChat(id) && !world.FindChat(id)->running;
    EXPECT_GT(ended, 0);
}

TEST(SimWorld, PushedPageBecomesTheVisitorsNextPage)
{
    SimWorldConfig config;
    config.visitors = 0;
    config.startMs = At("20260101100000");
    SimWorld world(config);
    // With visitors = 0, the added visitor is the only one, with a single starting page.
    const std::string sid = world.AddVisitor({});
    world.AdvanceTo(config.startMs + 42000);
    EXPECT_TRUE(world.PushPage(sid, "http://shop.test/pushed.html"));
    const SimVisitor *v = world.FindVisitor(sid);
    ASSERT_EQ(v->pages.size(), 2u);
    EXPECT_EQ(v->pages.back().url, "http://shop.test/pushed.html");
    // The pushed page is stamped with the world's current time, 42 s after the start.
    EXPECT_EQ(v->pages.back().ms, config.startMs + 42000);
    // An offline or unknown visitor cannot open a page; the attempt is still recorded.
    world.VisitorGoOffline(sid);
    EXPECT_FALSE(world.PushPage(sid, "http://shop.test/late.html"));
    EXPECT_FALSE(world.PushPage("nobody", "http://shop.test/x.html"));
    // Counts every operator event the world has recorded, including the two refused pushes.
    EXPECT_EQ(world.OperatorEvents().size(), 3u);
}

TEST(SimText, StrictNumbersAndTimeStamps)
{
    struct IntCase
    {
        const char *text;
        bool ok;
        int64_t value;
    } ints[] = {{"0", true, 0},   {"42", true, 42}, {"-7", true, -7},
                {"+3", true, 3},  {"", false, 0},   {"-", false, 0},
                {"1x", false, 0}, {" 1", false, 0}, {"99999999999999999999", false, 0}};
    for (const IntCase &c : ints) {
        int64_t v = 0;
        EXPECT_EQ(SimParseInt(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // Leap days in 2024 and 2000 are valid: 2000 is divisible by 400.
    const char *good[] = {"20260101120000", "20240229235959", "20000229000000", "19700101000000"};
    const char *bad[] = {"2026010112000",  "202601011200000", "20260230120000", "20231301120000",
                         "20230229120000", "20260101240000",  "2026010112000a", "19000229000000"};
    for (const char *stamp : good) {
        int64_t ms = 0;
        ASSERT_TRUE(SimParseTimestamp(stamp, ms)) << stamp;
        // Each valid stamp must format back to the same text, so parsing and formatting are
        // inverses.
        EXPECT_EQ(SimFormatTimestamp(ms), stamp);
    }
    for (const char *stamp : bad) {
        int64_t ms = 0;
        EXPECT_FALSE(SimParseTimestamp(stamp, ms)) << stamp;
    }
}

} // namespace
