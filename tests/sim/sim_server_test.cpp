// SPDX-License-Identifier: GPL-3.0-or-later
// The real guestlens-sim, seen from the console's side: login and session, the update
// document and its encodings, error documents, commands, faults, bad input, seeds.
#include "sim_client.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <regex>

namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

// True only when the whole text is exactly 14 digits, the form of every server time stamp checked
// here.
bool IsTimestamp(const std::string &text)
{
    return std::regex_match(text, std::regex("[0-9]{14}"));
}

// Finds the sn element under ss whose own text equals the visitor id. Returns null when the
// document has no ss or no such session.
const XmlNode *FindSession(const XmlNode &doc, const std::string &sid)
{
    const XmlNode *ss = doc.Child("ss");
    if (!ss)
        return nullptr;
    for (const XmlNode *sn : ss->All("sn"))
        if (sn->text == sid)
            return sn;
    return nullptr;
}

// Asks the control page for the operator events of one kind that the server recorded. A failed or
// malformed reply gives an empty array, so size checks fail instead of crashing.
QJsonArray OperatorEvents(int port, const std::string &kind)
{
    const std::string json = Control(port, "/sim/operator", {{"kind", kind}});
    return QJsonDocument::fromJson(QByteArray::fromStdString(json))
        .object()
        .value(QStringLiteral("events"))
        .toArray();
}

// Gives the text of a JSON string value, or empty for any other type.
std::string Str(const QJsonValue &v)
{
    return v.toString().toStdString();
}

// A quiet site on a manual clock: tests add the visitors they need.
class SimServerTest : public ::testing::Test
{
protected:
    // Declared before op, so the port is known when op is built. With no visitors and a manual
    // clock, the site changes only through the control pages each test calls.
    SimProcess sim{{"--visitors", "0", "--manual-clock", "--seed", "3", "--delay-ms", "3000"}};
    Operator op{sim.Port()};

    // A simulator that never reported its port stops the test before any request is made.
    void SetUp() override { ASSERT_TRUE(sim.Started()); }

    // Adds one visitor through the control page and returns its sid, or "" when the reply has
    // none.
    std::string AddVisitor(const Vars &vars = {})
    {
        return JsonValue(Control(sim.Port(), "/sim/visitor/add", vars), "sid");
    }
};

TEST_F(SimServerTest, LoginGivesSessionCookieAndLaterPollsCarryIt)
{
    // No session exists yet, so PollRaw logs in with user and password hash. The status sent here
    // should come back in setstatus and as one status event.
    const HttpResult first = op.PollRaw({{"SetOperatorStatus", "1"}});
    ASSERT_TRUE(first.transportOk);
    EXPECT_EQ(first.status, 200);
    // PollRaw has already stored the 32 characters after "PHPSESSID=" in op.session.
    EXPECT_TRUE(std::regex_search(first.Header("Set-Cookie"), std::regex("^PHPSESSID=[0-9a-f]{32}")))
        << first.Header("Set-Cookie");
    ASSERT_EQ(op.session.size(), 32u);
    // value_or("") turns a damaged stream into empty input, which ParseXml rejects, so one
    // assertion catches both kinds of failure.
    const auto doc = ParseXml(Inflate(first.body).value_or(""));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->name, "gls");
    EXPECT_EQ(doc->ChildText("setstatus"), "1");
    EXPECT_TRUE(IsTimestamp(doc->ChildText("ts")));

    // The session id alone logs the next poll in, in the address, the body or a cookie.
    const HttpResult second = op.PollRaw({{"ts", doc->ChildText("ts")}});
    // A poll made with the session gets no new cookie, so op.session is unchanged.
    EXPECT_EQ(second.Header("Set-Cookie"), "");
    ASSERT_TRUE(Inflate(second.body));
    EXPECT_EQ(ParseXml(*Inflate(second.body))->name, "gls");
    // Here the session is sent only in the Cookie header, with an empty body and an empty query.
    const HttpResult byCookie = Post(sim.Port(), "/op/w.php?", "", {{"Cookie", "PHPSESSID=" + op.session}});
    EXPECT_EQ(ParseXml(Inflate(byCookie.body).value_or(""))->name, "gls");

    // Three polls produce a single login event, because the later two were accepted by session.
    const QJsonArray logins = OperatorEvents(sim.Port(), "login");
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(Str(logins[0].toObject().value(QStringLiteral("user"))), "demo");
    const QJsonArray statuses = OperatorEvents(sim.Port(), "status");
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_EQ(statuses[0].toObject().value(QStringLiteral("status")).toInt(), 1);
}

TEST_F(SimServerTest, FailedLoginsGetErrorDocument)
{
    struct Case
    {
        const char *what;
        std::string body;
        std::string message;
    } cases[] = {
        {"wrong password", Form({{"user", "demo"}, {"pass", Md5("wrong")}}), "Wrong login or password."},
        {"unknown user", Form({{"user", "nobody"}, {"pass", Md5("demo")}}), "Wrong login or password."},
        {"unknown session", Form({{"PHPSESSID", std::string(32, 'a')}}),
         "Your session has expired. Please log in again."},
        {"nothing", "", "Please log in."},
    };
    // Each failure still answers 200 with a compressed document whose root is error and whose text
    // is the message, and it sets no cookie.
    for (const Case &c : cases) {
        const HttpResult r = Post(sim.Port(), "/op/w.php?", c.body);
        ASSERT_EQ(r.status, 200) << c.what;
        EXPECT_EQ(r.Header("Set-Cookie"), "") << c.what;
        const auto doc = ParseXml(Inflate(r.body).value_or(""));
        ASSERT_TRUE(doc) << c.what;
        EXPECT_EQ(doc->name, "error") << c.what;
        EXPECT_EQ(doc->text, c.message) << c.what;
    }
}

TEST(SimServerSessions, UnusedSessionExpires)
{
    // Sessions here expire after 60 seconds, and the clock moves only through /sim/advance.
    SimProcess sim({"--visitors", "0", "--manual-clock", "--session-timeout", "60"});
    ASSERT_TRUE(sim.Started());
    Operator op{sim.Port()};
    ASSERT_TRUE(op.Poll());
    Control(sim.Port(), "/sim/advance", {{"seconds", "30"}});
    ASSERT_EQ(op.Poll()->name, "gls"); // in use: still valid
    // Another 61 s exceeds the 60-second timeout. The next poll gets an error document, which Poll
    // still returns because it is a 200 reply that parses.
    Control(sim.Port(), "/sim/advance", {{"seconds", "61"}});
    const auto doc = op.Poll();
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->name, "error");
}

TEST_F(SimServerTest, DocumentEncodesEveryFieldAsTheConsoleDecodesIt)
{
    // The inputs contain '&', '+', spaces, a literal "%41", a trailing lone '%' and bytes above
    // 0x7F, so each field must survive the server's encoding and the console's decoding unchanged.
    const std::string refer = "http://www.google.com/search?hl=en&q=live+chat&x=%41 100%";
    const std::string agent = "Mozilla/4.0 (compatible; MSIE 6.0) ~*\xE9";
    const std::string url = "http://shop.test/special offers/a+b.php?id=1&n=%20";
    const std::string sid = AddVisitor({{"ip", "10.0.0.7"},
                                        {"country", "DE"},
                                        {"firstrefer", refer},
                                        {"uagent", agent},
                                        {"url", url},
                                        {"visits", "4"},
                                        {"charset", "windows-1251"}});
    const std::string name = "Mike & <Sue> \"Q\" \xC8\xE2\xE0\xED";
    const std::string email = "mike+sue@example.com";
    const std::string question = "Price < 300 & 50% off? \"yes\" 100%25 \xCF\xF0\xE8";
    // JsonValue gives "true" only when the control reply holds a boolean ok set to true.
    ASSERT_EQ(JsonValue(Control(sim.Port(), "/sim/visitor/request",
                                {{"sid", sid}, {"name", name}, {"email", email}, {"question", question}}),
                        "ok"),
              "true");

    auto doc = op.Poll();
    ASSERT_TRUE(doc);
    const XmlNode *sn = FindSession(*doc, sid);
    ASSERT_TRUE(sn);
    EXPECT_EQ(sn->ChildText("sid"), sid);
    EXPECT_EQ(sn->ChildText("ip"), "10.0.0.7");
    EXPECT_EQ(sn->ChildText("country"), "DE");
    EXPECT_EQ(sn->ChildText("state"), "1");
    EXPECT_EQ(sn->ChildText("visits"), "4");
    EXPECT_TRUE(IsTimestamp(sn->ChildText("ts")));
    // URL-like fields are encoded three times, so three decoding passes restore them. The session
    // refer repeats the first refer.
    EXPECT_EQ(Decode3(sn->ChildText("firstrefer")), refer);
    EXPECT_EQ(Decode3(sn->ChildText("Sessionrefer")), refer);
    EXPECT_EQ(Decode3(sn->ChildText("uagent")), agent);
    const XmlNode *page = sn->Child("pages")->Child("page");
    ASSERT_TRUE(page);
    EXPECT_EQ(Decode3(page->ChildText("url")), url);
    // timeon is 0 because the manual clock has not moved since the visitor arrived.
    EXPECT_EQ(page->ChildText("timeon"), "0");
    EXPECT_EQ(page->ChildText("ts"), sn->ChildText("ts"));

    const XmlNode *request = sn->Child("request");
    ASSERT_TRUE(request);
    // The request element's own text repeats its id child.
    EXPECT_EQ(request->text, request->ChildText("id"));
    // Each request field has its own rule: the name takes one pass and then entities, the email
    // takes three passes and then entities, and the question takes two rounds of one pass plus
    // entities.
    EXPECT_EQ(HtmlToText(DecodePass(request->ChildText("name"))), name);
    EXPECT_EQ(HtmlToText(Decode3(request->ChildText("email"))), email);
    EXPECT_EQ(HtmlToText(DecodePass(HtmlToText(DecodePass(request->ChildText("question"))))), question);
    EXPECT_FALSE(sn->Child("chat"));

    // Accepting turns the request into a chat whose first line is the question.
    ASSERT_EQ(op.Command("/op/accept.php", {{"session", sid}}).body, "code=A1");
    // The accept above answered with the body "code=A1". Five seconds pass, so the page's timeon
    // later reads 5.
    Control(sim.Port(), "/sim/advance", {{"seconds", "5"}});
    // The visitor's line mixes entities, tags, a lone '%' and high bytes. Unlike the question, it
    // must come back after a single pass with its HTML untouched.
    const std::string line = "Caf&eacute; &amp; <b>bold</b> 100% \xCF\xF0\xE8\xE2\xE5\xF2";
    Control(sim.Port(), "/sim/visitor/say", {{"sid", sid}, {"text", line}});
    Control(sim.Port(), "/sim/visitor/typing", {{"sid", sid}, {"on", "1"}});
    doc = op.Poll();
    sn = FindSession(*doc, sid);
    ASSERT_TRUE(sn);
    EXPECT_FALSE(sn->Child("request"));
    const XmlNode *chat = sn->Child("chat");
    ASSERT_TRUE(chat);
    std::vector<std::string> order;
    for (const auto &c : chat->children)
        order.push_back(c->name);
    // The chat's children must appear in exactly this order.
    EXPECT_EQ(order, (std::vector<std::string>{"ch", "id", "ut", "email", "authors", "phrases"}));
    EXPECT_EQ(chat->ChildText("ch"), "windows-1251");
    EXPECT_EQ(chat->ChildText("ut"), "1");
    EXPECT_EQ(HtmlToText(DecodePass(chat->ChildText("email"))), email);
    const auto authors = chat->Child("authors")->All("author");
    // The visitor is listed as author "0", and the operator is listed by login, "demo".
    ASSERT_EQ(authors.size(), 2u);
    EXPECT_EQ(DecodePass(authors[0]->ChildText("id")), "0");
    EXPECT_EQ(HtmlToText(DecodePass(authors[0]->ChildText("name"))), name);
    EXPECT_EQ(DecodePass(authors[1]->ChildText("id")), "demo");
    const auto phrases = chat->Child("phrases")->All("phrase");
    ASSERT_EQ(phrases.size(), 2u);
    EXPECT_EQ(phrases[0]->ChildText("author"), "0");
    // The first phrase is the request's question, decoded the same way as in the request.
    EXPECT_EQ(HtmlToText(DecodePass(phrases[0]->ChildText("text"))), question);
    EXPECT_EQ(DecodePass(phrases[1]->ChildText("text")), line); // the HTML stays
    // The visitor spoke with no clock move before this poll, so the line's stamp equals the
    // document's.
    EXPECT_EQ(phrases[1]->ChildText("ts"), doc->ChildText("ts"));
    EXPECT_EQ(sn->Child("pages")->Child("page")->ChildText("timeon"), "5");
}

TEST_F(SimServerTest, OperatorLinesCarryTheServerTimeStamp)
{
    const std::string sid = AddVisitor();
    Control(sim.Port(), "/sim/visitor/request", {{"sid", sid}});
    ASSERT_TRUE(op.Poll());
    op.Command("/op/accept.php", {{"session", sid}});
    const auto doc = op.Poll();
    // The chat appears in the poll that follows the accept command, and its id is taken from
    // there.
    const std::string chatId = FindSession(*doc, sid)->Child("chat")->ChildText("id");
    ASSERT_FALSE(chatId.empty());

    Control(sim.Port(), "/sim/advance", {{"seconds", "3"}});
    const std::string phrase = "Hi<br />How&nbsp;are&nbsp;you?";
    const HttpResult said = op.Command("/op/sayphrase.php", {{"chatid", chatId}, {"phrase", phrase}});
    ASSERT_EQ(said.status, 200);
    // The sayphrase reply ends in a 14-digit time stamp. The size check keeps the substr in range.
    ASSERT_GE(said.body.size(), 14u);
    const std::string stamp = said.body.substr(said.body.size() - 14);
    EXPECT_TRUE(IsTimestamp(stamp)) << said.body;

    // The next document reports the line exactly as sent, under that time stamp.
    const auto after = op.Poll();
    const auto phrases = FindSession(*after, sid)->Child("chat")->Child("phrases")->All("phrase");
    ASSERT_EQ(phrases.size(), 2u);
    // The second phrase is the operator's line, listed under the login and the stamp that
    // sayphrase returned.
    EXPECT_EQ(phrases[1]->ChildText("author"), "demo");
    EXPECT_EQ(phrases[1]->ChildText("ts"), stamp);
    // "<br />" and "&nbsp;" come back after a single pass with no entity decoding.
    EXPECT_EQ(DecodePass(phrases[1]->ChildText("text")), phrase);
    const QJsonArray lines = OperatorEvents(sim.Port(), "line");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(Str(lines[0].toObject().value(QStringLiteral("text"))), phrase);

    // The transcript can be sent while the chat runs and after it has ended.
    EXPECT_NE(op.Command("/op/sendchat.php", {{"chatid", chatId}}).body.find("code=A1"), std::string::npos);
    Control(sim.Port(), "/sim/visitor/end-chat", {{"sid", sid}});
    EXPECT_FALSE(FindSession(*op.Poll(), sid)->Child("chat"));
    EXPECT_NE(op.Command("/op/sendchat.php", {{"chatid", chatId}}).body.find("code=A1"), std::string::npos);
    // An unknown chat id gets no code=A1, and a line said after the chat ended is refused with
    // 409.
    EXPECT_EQ(op.Command("/op/sendchat.php", {{"chatid", "999999"}}).body.find("code=A1"), std::string::npos);
    EXPECT_EQ(op.Command("/op/sayphrase.php", {{"chatid", chatId}, {"phrase", "late"}}).status, 409);
}

TEST_F(SimServerTest, InvitationsPushesTypingAndStatusReachTheServer)
{
    const std::string a = AddVisitor();
    const std::string b = AddVisitor();
    ASSERT_TRUE(op.Poll());
    // An invitation to a single visitor with its own text. The CRLF in rt must reach the recorded
    // event unchanged.
    EXPECT_EQ(op.Command("/op/initiate.php", {{"session", a}, {"rt", "May I help?\r\nAsk me"}}).body,
              "code=A1");
    // The list form names each visitor as sessionN and gives the count in SessionCount. It is
    // recorded as one event holding both sessions.
    EXPECT_EQ(
        op.Command("/op/initiate.php", {{"session0", a}, {"session1", b}, {"SessionCount", "2"}}).status,
        200);
    const QJsonArray invites = OperatorEvents(sim.Port(), "invite");
    ASSERT_EQ(invites.size(), 2);
    EXPECT_EQ(Str(invites[0].toObject().value(QStringLiteral("text"))), "May I help?\r\nAsk me");
    EXPECT_EQ(invites[1].toObject().value(QStringLiteral("sessions")).toArray().size(), 2);

    // The visitor accepts: a chat without lines appears.
    EXPECT_EQ(JsonValue(Control(sim.Port(), "/sim/visitor/accept-invitation", {{"sid", a}}), "ok"), "true");
    auto doc = op.Poll();
    // Accepting the invitation starts a chat for a that has no phrases yet.
    const XmlNode *chat = FindSession(*doc, a)->Child("chat");
    ASSERT_TRUE(chat);
    const std::string chatId = chat->ChildText("id");

    // A push makes the visitor open the page as its next one; typing and status are recorded.
    Control(sim.Port(), "/sim/advance", {{"seconds", "7"}});
    // One poll carries typing for one chat (CType0 with CTypeVars 1), a push of one URL to visitor
    // b (SUUrl0, SUSid0 and SUCountVars 1), and a new operator status.
    doc = op.Poll({{"CType0", chatId},
                   {"CTypeVars", "1"},
                   {"SUUrl0", "http://shop.test/offer.html?x=1&y=2"},
                   {"SUSid0", b},
                   {"SUCountVars", "1"},
                   {"SetOperatorStatus", "2"}});
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->ChildText("setstatus"), "2");
    const auto pages = FindSession(*doc, b)->Child("pages")->All("page");
    // The pushed URL becomes b's second page, stamped with the document time. The first page's
    // timeon has grown to 7 from the advance.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(Decode3(pages[1]->ChildText("url")), "http://shop.test/offer.html?x=1&y=2");
    EXPECT_EQ(pages[1]->ChildText("ts"), doc->ChildText("ts"));
    EXPECT_EQ(pages[0]->ChildText("timeon"), "7");
    const QJsonArray typing = OperatorEvents(sim.Port(), "typing");
    ASSERT_EQ(typing.size(), 1);
    EXPECT_EQ(typing[0].toObject().value(QStringLiteral("chatid")).toInt(), std::stoi(chatId));
    EXPECT_EQ(OperatorEvents(sim.Port(), "push").size(), 1);

    // The server can set the status itself; a visitor who leaves is gone from the next document.
    Control(sim.Port(), "/sim/status", {{"value", "0"}});
    Control(sim.Port(), "/sim/visitor/offline", {{"sid", b}});
    Control(sim.Port(), "/sim/visitor/leave", {{"sid", a}});
    doc = op.Poll();
    // The status set by the server overrides the 2 the operator sent and is reported in the next
    // setstatus.
    EXPECT_EQ(doc->ChildText("setstatus"), "0");
    EXPECT_FALSE(FindSession(*doc, a));
    // b went offline but is still listed, with state 2, while a, who left, is absent.
    EXPECT_EQ(FindSession(*doc, b)->ChildText("state"), "2");
}

TEST_F(SimServerTest, CommandsNeedALogin)
{
    const std::string sid = AddVisitor();
    // This operator has a wrong password and has never polled, so Command sends an empty PHPSESSID
    // and every command is refused with 403.
    Operator stranger{sim.Port(), "demo", "wrong"};
    EXPECT_EQ(stranger.Command("/op/accept.php", {{"session", sid}}).status, 403);
    EXPECT_EQ(stranger.Command("/op/initiate.php", {{"session", sid}}).status, 403);
    EXPECT_EQ(stranger.Command("/op/sendchat.php", {{"chatid", "1"}}).status, 403);
    // A valid server session is enough, with or without the password.
    ASSERT_TRUE(op.Poll());
    // The form carries only the session id, with no user or pass, and initiate accepts it.
    const HttpResult r =
        Post(sim.Port(), "/op/initiate.php", Form({{"session", sid}, {"PHPSESSID", op.session}}));
    EXPECT_EQ(r.status, 200);
}

TEST_F(SimServerTest, EveryFaultKindReachesTheClientAndThePollAfterItWorks)
{
    // Logs in first so that every faulty request can carry the session.
    ASSERT_TRUE(op.Poll());
    // Each case gives the expected outcome of one fault kind: whether a complete reply arrives,
    // its status, and whether the body inflates, parses, and with what root.
    struct Case
    {
        const char *kind;
        bool transportOk;
        int status;
        bool inflates;
        bool xml;
        const char *root;
    } cases[] = {
        {"http500", true, 500, false, false, ""},   {"drop", false, 0, false, false, ""},
        {"delay", false, 0, false, false, ""},      {"notzlib", true, 200, false, false, ""},
        {"truncated", true, 200, false, false, ""}, {"notxml", true, 200, true, false, ""},
        {"error", true, 200, true, true, "error"},
    };
    for (const Case &c : cases) {
        // Arms one fault for the next request only.
        Control(sim.Port(), "/sim/fault", {{"kind", c.kind}, {"count", "1"}});
        const std::string path = "/op/w.php?PHPSESSID=" + op.session;
        // A 1000 ms read timeout, so the delay fault ends as no complete reply, like a dropped
        // connection.
        const HttpResult r = Post(sim.Port(), path, Form({{"PHPSESSID", op.session}}), {}, 1000);
        EXPECT_EQ(r.transportOk, c.transportOk) << c.kind;
        EXPECT_EQ(r.status, c.status) << c.kind;
        if (c.status == 500) {
            EXPECT_NE(r.body.find("Internal Server Error"), std::string::npos);
        }
        if (r.transportOk && r.status == 200) {
            const auto inflated = Inflate(r.body);
            EXPECT_EQ(inflated.has_value(), c.inflates) << c.kind;
            if (inflated) {
                const auto doc = ParseXml(*inflated);
                EXPECT_EQ(doc != nullptr, c.xml) << c.kind;
                if (doc) {
                    EXPECT_EQ(doc->name, c.root) << c.kind;
                }
            }
        }
        // A normal poll must work right after each fault, which shows the fault was used up by
        // that one request.
        const auto next = op.Poll();
        ASSERT_TRUE(next) << "after " << c.kind;
        EXPECT_EQ(next->name, "gls") << "after " << c.kind;
    }
}

TEST(SimServerFaults, FailRateMixesFaultsIntoPolls)
{
    // Runs on the real clock with three visitors, and half of the polls are faulted with notxml or
    // error. notxml makes Poll return null and error gives an error root; both count as bad.
    SimProcess sim({"--visitors", "3", "--fail-rate", "0.5", "--fail-kinds", "notxml,error", "--seed", "11"});
    ASSERT_TRUE(sim.Started());
    Operator op{sim.Port()};
    int good = 0, bad = 0;
    for (int i = 0; i < 40; ++i) {
        const auto doc = op.Poll();
        (doc && doc->name == "gls") ? ++good : ++bad;
    }
    // Across 40 polls, each outcome must appear more than 5 times.
    EXPECT_GT(good, 5);
    EXPECT_GT(bad, 5);
}

TEST_F(SimServerTest, MalformedRequestsGetClearHttpErrors)
{
    // Logs in so that s is a valid session in every malformed form.
    ASSERT_TRUE(op.Poll());
    const std::string s = op.session;
    // "huge body" is 2 << 20 = 2,097,152 bytes. "typing count without lines" claims two CType
    // entries but gives one, and "not a form" sends a multipart content type, which the server
    // must reject with 415.
    struct Case
    {
        const char *what;
        std::string path;
        std::string body;
        int status;
        std::string contentType = "application/x-www-form-urlencoded";
    } cases[] = {
        {"status not a number", "/op/w.php", Form({{"PHPSESSID", s}, {"SetOperatorStatus", "x"}}), 400},
        {"status out of range", "/op/w.php", Form({{"PHPSESSID", s}, {"SetOperatorStatus", "7"}}), 400},
        {"bad time stamp", "/op/w.php", Form({{"PHPSESSID", s}, {"ts", "2026"}}), 400},
        {"typing count without lines", "/op/w.php",
         Form({{"PHPSESSID", s}, {"CType0", "1"}, {"CTypeVars", "2"}}), 400},
        {"push without session", "/op/w.php",
         Form({{"PHPSESSID", s}, {"SUUrl0", "http://a"}, {"SUCountVars", "1"}}), 400},
        {"accept without session", "/op/accept.php", Form({{"PHPSESSID", s}}), 400},
        {"list without ids", "/op/initiate.php", Form({{"PHPSESSID", s}, {"SessionCount", "2"}}), 400},
        {"chat number not a number", "/op/sayphrase.php",
         Form({{"PHPSESSID", s}, {"chatid", "1x"}, {"phrase", "a"}}), 400},
        {"line without text", "/op/sayphrase.php", Form({{"PHPSESSID", s}, {"chatid", "1"}}), 400},
        {"huge body", "/op/w.php", std::string(2 << 20, 'a'), 413},
        {"not a form", "/op/w.php", "--x\r\n", 415, "multipart/form-data; boundary=x"},
        {"unknown page", "/op/nothing.php", "", 404},
        {"unknown control page", "/sim/nothing", "", 404},
        {"control without visitor", "/sim/visitor/say", Form({{"text", "hi"}}), 400},
    };
    for (const Case &c : cases) {
        // Every case must get a complete reply with the expected status and a non-empty body.
        const HttpResult r = Post(sim.Port(), c.path, c.body, {}, 5000, c.contentType);
        ASSERT_TRUE(r.transportOk) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_FALSE(r.body.empty()) << c.what;
    }
    // The server is still there, and nothing of the malformed polls took effect.
    const auto doc = op.Poll();
    ASSERT_TRUE(doc);
    // The final poll sends neither status nor typing, so zero events shows that the rejected polls
    // recorded nothing.
    EXPECT_EQ(OperatorEvents(sim.Port(), "status").size(), 0);
    EXPECT_EQ(OperatorEvents(sim.Port(), "typing").size(), 0);
}

// A page in the operator's browser must not drive the simulator: control pages take
// POST only, with a Host of the loopback address and the simulator's own port.
TEST_F(SimServerTest, ControlPagesTakeOnlyPostsNamingTheLoopbackAndPort)
{
    const std::string port = std::to_string(sim.Port());
    struct Case
    {
        const char *what;
        bool get;
        std::string host; // empty: the client's own
        int status;
    } cases[] = {
        {"GET", true, "", 405},
        {"foreign host", false, "evil.example:" + port, 403},
        {"rebound name", false, "evil.example", 403},
        {"other port", false, "127.0.0.1:" + std::to_string(sim.Port() == 1 ? 2 : sim.Port() - 1), 403},
        {"loopback without port", false, "127.0.0.1", 403},
        {"loopback and port", false, "127.0.0.1:" + port, 200},
        {"localhost and port", false, "localhost:" + port, 200},
    };
    for (const Case &c : cases) {
        // An empty host keeps httplib's default Host header.
        const HttpResult r =
            c.get ? Get(sim.Port(), "/sim/status?value=0")
                  : Post(sim.Port(), "/sim/status", Form({{"value", "0"}}),
                         c.host.empty() ? std::vector<std::pair<std::string, std::string>>{}
                                        : std::vector<std::pair<std::string, std::string>>{{"Host", c.host}});
        ASSERT_TRUE(r.transportOk) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    }
    // The pages that only read answer no GET either: a page could read them with one.
    EXPECT_EQ(Get(sim.Port(), "/sim/state").status, 405);
    // The same read-only page answers a POST normally.
    EXPECT_EQ(Post(sim.Port(), "/sim/state", "").status, 200);
}

TEST(SimServerSeeds, SameSeedGivesTheSameSite)
{
    // Each run starts its own simulator, takes four polls 90 simulated seconds apart, and joins
    // the inflated documents. The text "broken" marks a stream that did not inflate.
    auto run = [](const std::string &seed) {
        SimProcess sim({"--visitors", "25", "--manual-clock", "--seed", seed, "--speed", "4"});
        Operator op{sim.Port()};
        std::string docs;
        for (int i = 0; i < 4; ++i) {
            docs += Inflate(op.PollRaw().body).value_or("broken");
            Control(sim.Port(), "/sim/advance", {{"seconds", "90"}});
        }
        return docs;
    };
    const std::string first = run("7");
    // The size check keeps the test from comparing near-empty output.
    EXPECT_GT(first.size(), 10000u);
    EXPECT_EQ(first, run("7"));
    // A different seed must give different documents.
    EXPECT_NE(first, run("8"));
}

TEST(SimServerCommandLine, HelpAndBadOptions)
{
    struct Case
    {
        QStringList args;
        int exitCode;
        const char *output;
    } cases[] = {
        {{QStringLiteral("--help")}, 0, "--fail-rate"},
        {{QStringLiteral("--fail-rate"), QStringLiteral("2")}, 2, "--fail-rate needs"},
        {{QStringLiteral("--visitors"), QStringLiteral("many")}, 2, "--visitors needs"},
        {{QStringLiteral("--bogus")}, 2, "unknown option"},
    };
    for (const Case &c : cases) {
        // Runs the binary directly instead of through SimProcess, so no --port is added. --help
        // exits 0, each bad option exits 2, and the expected text may appear on stdout or stderr.
        QProcess p;
        p.start(QStringLiteral(CONVOWICK_BIN_DIR "/guestlens-sim"), c.args);
        ASSERT_TRUE(p.waitForFinished(5000));
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.output;
        const QByteArray all = p.readAllStandardOutput() + p.readAllStandardError();
        EXPECT_TRUE(all.contains(c.output)) << all.toStdString();
    }
}

} // namespace

namespace {

TEST(SimServerLog, EveryRequestIsOneJsonLineWithoutThePassword)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("requests.jsonl")).toStdString();
    {
        // The enclosing block ends, which stops the simulator before the log file is read.
        SimProcess sim({"--visitors", "2", "--log", path});
        ASSERT_TRUE(sim.Started());
        Operator op{sim.Port()};
        ASSERT_TRUE(op.Poll({{"SetOperatorStatus", "1"}}));
        ASSERT_TRUE(op.Poll());
        Control(sim.Port(), "/sim/state");
    }
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray all = file.readAll();
    // The password hash must not appear anywhere in the log; the pass field is logged as ***.
    EXPECT_FALSE(all.contains(QByteArray::fromStdString(Md5("demo"))));
    const QList<QByteArray> lines = all.trimmed().split('\n');
    // There are exactly three requests, two polls and one control call, and each gives one line.
    ASSERT_EQ(lines.size(), 3);
    const QJsonObject login = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(login.value(QStringLiteral("path")).toString(), QStringLiteral("/op/w.php"));
    EXPECT_EQ(login.value(QStringLiteral("form")).toObject().value(QStringLiteral("pass")).toString(),
              QStringLiteral("***"));
    EXPECT_EQ(login.value(QStringLiteral("status")).toInt(), 200);
    EXPECT_EQ(QJsonDocument::fromJson(lines[2]).object().value(QStringLiteral("path")).toString(),
              QStringLiteral("/sim/state"));
}

// A poll's log line lists the sessions and chat lines its document held, so that a
// soak run can tell what the console was shown; an error document lists none.
TEST(SimServerLog, PollLinesListTheSessionsAndChatLinesOfTheDocument)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("requests.jsonl")).toStdString();
    std::string sid, chatId;
    {
        SimProcess sim({"--visitors", "0", "--manual-clock", "--log", path});
        ASSERT_TRUE(sim.Started());
        Operator op{sim.Port()};
        sid = JsonValue(Control(sim.Port(), "/sim/visitor/add"), "sid");
        // The question becomes the chat's first line once the request is accepted.
        Control(sim.Port(), "/sim/visitor/request", {{"sid", sid}, {"question", "Hello?"}});
        ASSERT_TRUE(op.Poll());
        op.Command("/op/accept.php", {{"session", sid}});
        const auto doc = op.Poll();
        chatId = FindSession(*doc, sid)->Child("chat")->ChildText("id");
        // The wrong password makes this poll get an error document, and it adds the third poll
        // line.
        Operator stranger{sim.Port(), "demo", "wrong"};
        stranger.PollRaw();
    }
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QJsonObject> polls;
    // Only /op/w.php lines are kept, so control and accept requests are left out.
    for (const QByteArray &line : file.readAll().trimmed().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("path")).toString() == QStringLiteral("/op/w.php"))
            polls << o;
    }
    // The three poll lines are the login poll, the poll after accept, and the stranger's poll.
    ASSERT_EQ(polls.size(), 3);
    EXPECT_EQ(polls[0].value(QStringLiteral("sids")).toArray(), QJsonArray{QString::fromStdString(sid)});
    // No chat exists before the accept, so the first poll lists no lines.
    EXPECT_TRUE(polls[0].value(QStringLiteral("lines")).toArray().isEmpty());
    // Each line is listed as chat id, author, time stamp and text mark. The visitor's question
    // appears as author "0".
    const QJsonArray lines = polls[1].value(QStringLiteral("lines")).toArray();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].toArray()[0].toInt(), std::stoi(chatId));
    EXPECT_EQ(lines[0].toArray()[1].toString(), QStringLiteral("0"));
    EXPECT_TRUE(IsTimestamp(Str(lines[0].toArray()[2])));
    EXPECT_EQ(Str(lines[0].toArray()[3]).size(), 8); // the mark of its text
    // The stranger's poll line has no sids key at all.
    EXPECT_FALSE(polls[2].contains(QStringLiteral("sids")));
}

} // namespace
