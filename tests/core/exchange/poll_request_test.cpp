// SPDX-License-Identifier: GPL-3.0-or-later
// The poll and command variables, the push queue and the what-to-send list.
#include "exchange/csendurls.h"
#include "exchange/pollrequest.h"
#include "model/ChatClass.h"
#include "model/sessions.h"
#include "util/gls_assert.h"

#include <set>

#include <gtest/gtest.h>

namespace {

// MD5 of "secret" as 32 lower-case hexadecimal digits.
const char *const kSecretDigest = "5eb65d433a752f20d1da4eb86c784c8a";

// Every test in this file starts from these settings. ReadTimeout is in seconds, so 20 becomes
// TimeoutMs 20000 in the command request, and the stored digest is what the login lines send as
// pass.
TRequestSettings Settings()
{
    TRequestSettings s;
    s.ServerName = "service.example/gls";
    s.OperatorLogin = "op1";
    s.OperatorPasswordDigest = PasswordDigest("secret");
    s.ReadTimeout = 20;
    return s;
}

TEST(PollSendUrls, QueueRefusesEmptyEntriesAndKeepsOrder)
{
    // Each entry gets an index from 0 in the order it was added. AddSendUrl returns that index, so
    // the two good entries get 0 and 1.
    TSendUrlList list;
    EXPECT_EQ(list.AddSendUrl("http://a/1", "s1"), 0);
    EXPECT_EQ(list.AddSendUrl("http://a/2", "s2"), 1);
    struct Case
    {
        std::string url, sid;
        const char *message;
    } bad[] = {
        {"", "s", "Empty url not allowed here!"},
        {"http://x", "", "Empty session id not allowed here!"},
    };
    // Each bad entry must throw EGlsAssertion from unit csendurls with exactly its message. A
    // refused entry is not counted, so Count stays 2.
    for (const auto &c : bad) {
        try {
            list.AddSendUrl(c.url, c.sid);
            ADD_FAILURE() << c.message;
        } catch (const EGlsAssertion &e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(e.Unit(), "csendurls");
        }
    }
    try {
        list.Add(nullptr);
        ADD_FAILURE();
    } catch (const EGlsAssertion &e) {
        EXPECT_STREQ(e.what(), "Added item must be an object of TSendUrl class!");
    }
    EXPECT_EQ(list.Count(), 2);

    TStringList lines;
    // Each entry writes an SUUrl line and an SUSid line with its index, then one SUCountVars line
    // follows. An empty list writes nothing at all, not even SUCountVars=0.
    AddSendUrlsVarsToStringList(lines, list);
    EXPECT_EQ(lines, (TStringList{"SUUrl0=http://a/1", "SUSid0=s1", "SUUrl1=http://a/2", "SUSid1=s2",
                                  "SUCountVars=2"}));
    lines.clear();
    AddSendUrlsVarsToStringList(lines, TSendUrlList());
    EXPECT_TRUE(lines.empty());
}

TEST(PollWhatToSend, SecondSettingReplacesTheFirst)
{
    TWhatToSend w;
    w.Set("SetOperatorStatus", "1");
    w.Set("Other", "x");
    // Setting a name a second time replaces its value but keeps its first position, so
    // SetOperatorStatus=2 still comes before Other.
    w.Set("SetOperatorStatus", "2");
    EXPECT_EQ(w.Lines(), (TStringList{"SetOperatorStatus=2", "Other=x"}));
    EXPECT_EQ(w.Get("SetOperatorStatus"), "2");
    // Get matches the whole name only, so Set finds nothing although it begins SetOperatorStatus.
    EXPECT_FALSE(w.Get("Set").has_value());
    TStringList lines{"before=1"};
    // The pairs are appended after the lines already present.
    AddWhatToSendToStringList(lines, w);
    EXPECT_EQ(lines, (TStringList{"before=1", "SetOperatorStatus=2", "Other=x"}));
}

TEST(PollVariables, LoginWhileLoggedOutSessionAndTimeWhileLoggedIn)
{
    const TRequestSettings s = Settings();
    const TDateTime serverTime = TDateTime::FromParts(2026, 3, 4, 5, 6, 7);
    struct Case
    {
        std::string sessionId;
        TDateTime lastServerTime;
        TStringList expected;
    } cases[] = {
        {"", TDateTime(), {"user=op1", std::string("pass=") + kSecretDigest}},
        {"", serverTime, {"user=op1", std::string("pass=") + kSecretDigest, "ts=20260304050607"}},
        {"abc", serverTime, {"ts=20260304050607", "PHPSESSID=abc"}},
        {"abc", TDateTime(), {"PHPSESSID=abc"}},
    };
    // The helpers are called in a fixed order: login, then ts, then PHPSESSID. user and pass
    // appear only without a session id, and PHPSESSID only with one. ts appears only when a server
    // time was set, written as year to second: 2026-03-04 05:06:07 becomes 20260304050607.
    for (const auto &c : cases) {
        TStringList lines;
        AddLoginVarsToStringList(lines, c.sessionId, s);
        AddTimestampVarToStringList(lines, c.lastServerTime);
        AddPhpSessionIdVarToList(lines, c.sessionId);
        EXPECT_EQ(lines, c.expected) << c.sessionId;
    }
    // An earlier line of that name takes the id in its place.
    TStringList lines{"PHPSESSID=old", "x=1"};
    AddPhpSessionIdVarToList(lines, "new");
    EXPECT_EQ(lines, (TStringList{"PHPSESSID=new", "x=1"}));
}

TEST(PollVariables, CommandsAlwaysSendLoginAndSession)
{
    TRequestSettings s = Settings();
    TStringList lines{"session=s1"};
    // Commands add user, pass and PHPSESSID even when the session id is empty, which gives
    // PHPSESSID= with no value.
    AddCommandLoginVars(lines, "", s);
    EXPECT_EQ(lines,
              (TStringList{"session=s1", "user=op1", std::string("pass=") + kSecretDigest, "PHPSESSID="}));

    THttpRequest r = MakeCommandRequest("/op/accept.php", lines, "", s);
    EXPECT_EQ(r.Url, "http://service.example/gls/op/accept.php");
    EXPECT_EQ(r.TimeoutMs, 20000);
    // A stored time-out of 0 would let a hanging server stop the console for good.
    for (const auto &[seconds, ms] : {std::pair{5, 5000}, {0, 20000}, {-3, 20000}}) {
        s.ReadTimeout = seconds;
        EXPECT_EQ(s.TimeoutMs(), ms) << seconds;
    }
    s.ReadTimeout = 20;
    // Without a session id the request uses the shared cookies. With one, as at 136, it sends that
    // id as its own cookie instead.
    EXPECT_TRUE(r.UseSharedCookies);
    EXPECT_TRUE(r.SessionCookie.empty());
    EXPECT_FALSE(r.Proxy.has_value());
    EXPECT_EQ(r.UserAgent, "W");

    s.ProxyServer = "proxy.local";
    // A port that is not a number falls back to 80. Command requests use the proxy whenever
    // ProxyServer is set.
    s.ProxyPort = "not a number";
    s.ProxyUserName = "u";
    s.ProxyPassword = "p";
    r = MakeCommandRequest("/op/initiate.php", {}, "sid", s);
    EXPECT_FALSE(r.UseSharedCookies);
    EXPECT_EQ(r.SessionCookie, "sid");
    ASSERT_TRUE(r.Proxy.has_value());
    EXPECT_EQ(*r.Proxy, (THttpProxy{"proxy.local", 80, "u", "p"}));
    // The poll uses the proxy only when asked to.
    EXPECT_FALSE(s.PollProxy().has_value());
    s.UseProxy = true;
    s.ProxyPort = "3128";
    EXPECT_EQ(s.PollProxy()->Port, 3128);
}

TEST(PollVariables, ChatTypingMarksListTheChatsFromTheLastSession)
{
    struct TTyping : TChatInputQuery
    {
        std::set<std::string> typing;
        bool IsChatInputNonEmpty(const std::string &id) const override { return typing.count(id) != 0; }
    } input;
    TSessionList list;
    // This builds five sessions: s2 has no chat, and s4's chat has ended with ChatId 0.
    for (int i = 0; i < 5; ++i) {
        list.Add(std::make_unique<TSession>("s" + std::to_string(i)));
        if (i != 2)
            list.GetSession(i).CreateChat("op1").ChatId = 100 + i;
    }
    list.GetSession(4).GetChat()->ChatId = 0; // an ended chat
    input.typing = {"s0", "s2", "s3", "s4"};
    TStringList lines;
    AddChatTypeVarsToStringList(lines, list, &input);
    // Only s3 and s0 have an open chat with typing, so only they are listed. They come from the
    // last session to the first, numbered from 0 and followed by their count.
    EXPECT_EQ(lines, (TStringList{"CType0=103", "CType1=100", "CTypeVars=2"}));

    // Typing to a session without a chat or with an ended one, or empty boxes: nothing.
    input.typing = {"s2", "s4"};
    lines.clear();
    AddChatTypeVarsToStringList(lines, list, &input);
    // A null input query writes nothing.
    AddChatTypeVarsToStringList(lines, list, nullptr);
    EXPECT_TRUE(lines.empty());
}

} // namespace
