// SPDX-License-Identifier: GPL-3.0-or-later
// A headless console against the real stand-in server: it logs in, polls, merges the
// visitors, stores sessions and chat lines once each, and goes on polling through
// every fault the server can play.
#include "core/exchange/poll_engine_rig.h"
#include "e2e/poll_sim_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Rows of stats.db that match, counted through a connection of the test's own.
int CountRows(const QString &dbFile, const char *sql, const std::string &arg)
{
    // Returns -1 when opening, preparing or stepping fails, so an error is not mistaken for a
    // count of 0.
    sqlite3 *db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(dbFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            // The query's single parameter ?1 gets arg; SQLITE_TRANSIENT makes SQLite copy the
            // text.
            sqlite3_bind_text(stmt, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(stmt) == SQLITE_ROW)
                count = sqlite3_column_int(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    // Close is called even when open failed, since sqlite3_open_v2 can still return a handle that
    // must be released.
    sqlite3_close(db);
    return count;
}

class PollAgainstSimulator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Four visitors exist from the start, and each reply delayed by the "delay" fault waits
        // 3000 ms.
        sim = std::make_unique<TSimProcess>(
            QStringList{QStringLiteral("--manual-clock"), QStringLiteral("--visitors"), QStringLiteral("4"),
                        QStringLiteral("--delay-ms"), QStringLiteral("3000")});
        ASSERT_GT(sim->Port(), 0) << "guestlens-sim did not start";
        rig = std::make_unique<TEngineRig>(sim->Server());
        // The short read timeout lets a held-back reply end the poll as a failure.
        rig->Settings->ReadTimeout = 1;
    }
    TConsoleEngine &E() { return *rig->Engine; }
    int SimVisitorCount()
    {
        return sim->Control("/sim/state").value(QStringLiteral("visitors")).toArray().size();
    }
    // True only when the poll finished within 15 s and succeeded.
    bool PollOk() { return rig->Poll(15000) && E().GetLastUpdateSuccess(); }

    std::unique_ptr<TSimProcess> sim;
    std::unique_ptr<TEngineRig> rig;
};

TEST_F(PollAgainstSimulator, LogsInMergesVisitorsAndStoresChatLinesOnce)
{
    ASSERT_TRUE(PollOk()) << E().GetCurrentUpdateErrorMessage();
    EXPECT_FALSE(E().GetPhpSessionId().empty());
    EXPECT_EQ(E().GetOperatorStatus(), TOperatorStatus::Online);
    // After the first poll, the engine's sessions match the simulator's visitors one for one.
    EXPECT_EQ(E().Sessions().GetCount(), SimVisitorCount());

    // A new visitor asks for a chat; the operator accepts it with a command.
    const std::string sid =
        sim->Control("/sim/visitor/add", {"ip=192.0.2.7", "country=fr", "url=http://site/pricing"})
            .value(QStringLiteral("sid"))
            .toString()
            .toStdString();
    ASSERT_FALSE(sid.empty());
    ASSERT_TRUE(sim->Control("/sim/visitor/request", {"sid=" + sid, "name=Ann", "question=Price?"})
                    .value(QStringLiteral("ok"))
                    .toBool());
    ASSERT_TRUE(PollOk()) << E().GetCurrentUpdateErrorMessage();
    TSession *session = E().Sessions().GetSessionById(sid);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->Ip, "192.0.2.7");

    // The accept is sent through the engine's own command path, with the login variables appended
    // to "session".
    TStringList vars{"session=" + sid};
    E().AddCommandLoginVars(vars);
    const THttpRequest accept = E().MakeCommandRequest("/op/accept.php", vars);
    const THttpResult accepted = WaitForResult([&](auto done) { E().PostCommand(accept, std::move(done)); });
    ASSERT_TRUE(accepted.Ok()) << accepted.ErrorText();
    ASSERT_TRUE(sim->Control("/sim/visitor/say", {"sid=" + sid, "text=HelloFromVisitor42"})
                    .value(QStringLiteral("ok"))
                    .toBool());
    // Three polls, 5 simulated seconds apart, bring the chat and the visitor's line.
    for (int i = 0; i < 3; ++i) {
        sim->Control("/sim/advance", {"seconds=5"});
        ASSERT_TRUE(PollOk()) << E().GetCurrentUpdateErrorMessage();
    }
    session = E().Sessions().GetSessionById(sid);
    ASSERT_NE(session, nullptr);
    ASSERT_NE(session->GetChat(), nullptr);
    EXPECT_NE(session->GetChat()->ChatId, 0);
    // While a chat is going on, the update timer settles at 7000.
    EXPECT_EQ(E().GetUpdateTimerInterval(), 7000);

    const QString db = rig->Dir.filePath(QStringLiteral("db/stats.db"));
    // Each visitor session and each chat line is stored once, however many polls reported it.
    EXPECT_EQ(CountRows(db, "SELECT COUNT(*) FROM sessionsTable WHERE SESSION = ?1", sid), 1);
    EXPECT_EQ(CountRows(db, "SELECT COUNT(*) FROM chatsTable WHERE PHRASE LIKE ?1", "%HelloFromVisitor42%"),
              1);
    // Every session seen is stored once, however many polls listed it.
    EXPECT_EQ(CountRows(db,
                        "SELECT COUNT(*) FROM (SELECT SESSION FROM sessionsTable WHERE ?1 = ?1 "
                        "GROUP BY SESSION HAVING COUNT(*) > 1)",
                        "x"),
              0);
    // Every session the engine holds has exactly one row in the database.
    for (int i = 0; i < E().Sessions().GetCount(); ++i) {
        const std::string id = E().Sessions().GetSession(i).SessionId;
        EXPECT_EQ(CountRows(db, "SELECT COUNT(*) FROM sessionsTable WHERE SESSION = ?1", id), 1) << id;
    }
    EXPECT_GT(rig->Statistic->GetSessionTraffic(), 0u);
}

TEST_F(PollAgainstSimulator, SurvivesEveryFaultAndKeepsPolling)
{
    ASSERT_TRUE(PollOk()) << E().GetCurrentUpdateErrorMessage();
    const int visitors = E().Sessions().GetCount();
    ASSERT_GT(visitors, 0);
    // Each fault is played once, and then a clean poll must bring the console back.
    const char *faults[] = {"http500", "drop", "delay", "notzlib", "truncated", "notxml", "error"};
    for (const char *fault : faults) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(
            sim->Control("/sim/fault", {std::string("kind=") + fault}).value(QStringLiteral("ok")).toBool());
        // The poll finishes in time but fails, with an error message set.
        ASSERT_TRUE(rig->Poll(15000));
        EXPECT_FALSE(E().GetLastUpdateSuccess());
        EXPECT_FALSE(E().GetCurrentUpdateErrorMessage().empty());
        // The console goes on: the next poll (logging in again where the login was
        // dropped) brings the visitors back.
        ASSERT_TRUE(PollOk()) << E().GetCurrentUpdateErrorMessage();
        EXPECT_EQ(E().Sessions().GetCount(), SimVisitorCount());
        // One successful poll resets the failure count to 0.
        EXPECT_EQ(E().GetFailureCount(), 0);
    }
    // Three faults in a row show "Connecting..." and log in again afterwards.
    sim->Control("/sim/fault", {"kind=http500", "count=3"});
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(rig->Poll(15000));
    EXPECT_EQ(E().GetOperatorStatus(), TOperatorStatus::ConnectingOnline);
    EXPECT_EQ(E().Sessions().GetCount(), visitors);
    ASSERT_TRUE(PollOk()) << E().GetCurrentUpdateErrorMessage();
    EXPECT_EQ(E().GetOperatorStatus(), TOperatorStatus::Online);
}

} // namespace
