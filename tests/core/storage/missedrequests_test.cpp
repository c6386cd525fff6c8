// SPDX-License-Identifier: GPL-3.0-or-later
// Missed chat requests in the session database: kept across a restart, counted until
// seen, texts stored as they are.
#include "storage/missedrequests.h"
#include "storage/sessiondb.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(MissedRequests, SurviveReopeningTheDatabaseAndCountUntilSeen)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("db/stats.db"));
    const TDateTime asked = TDateTime::FromParts(2026, 5, 6, 7, 8, 9);
    {
        TSessionDatabase db;
        db.DbOpenDatabase(file);
        TMissedChatRequests missed(db.Database());
        EXPECT_EQ(missed.UnseenCount(), 0);
        missed.Add({"s1", asked, "10.1.1.1", "Anna", "a@x.org", "Price?"});
        // Hostile text goes in as it is, never as SQL.
        missed.Add({"s2", asked.AddSeconds(60), "10.1.1.2", "Bob'); DROP TABLE sessionsTable;--", "",
                    "Line one\nline \"two\""});
        EXPECT_EQ(missed.UnseenCount(), 2);
    }
    TSessionDatabase db;
    db.DbOpenDatabase(file);
    EXPECT_TRUE(db.Database().TableExists("sessionsTable"));
    TMissedChatRequests missed(db.Database());
    const auto rows = missed.List();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Name, "Bob'); DROP TABLE sessionsTable;--"); // newest first
    EXPECT_EQ(rows[0].Question, "Line one\nline \"two\"");
    EXPECT_EQ(rows[1].SessionId, "s1");
    EXPECT_EQ(rows[1].Time, asked);
    EXPECT_EQ(rows[1].Ip, "10.1.1.1");
    EXPECT_EQ(rows[1].Email, "a@x.org");
    EXPECT_EQ(missed.UnseenCount(), 2);

    missed.MarkAllSeen();
    EXPECT_EQ(missed.UnseenCount(), 0);
    missed.Add({"s3", asked, "10.1.1.3", "Cy", "", "?"});
    EXPECT_EQ(missed.UnseenCount(), 1);
    EXPECT_EQ(missed.List(2).size(), 2u);
}
