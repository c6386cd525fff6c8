// SPDX-License-Identifier: GPL-3.0-or-later
// The connection state the status bar and the tray tooltip tell, fed by a headless
// console's polls against the stand-in server while it fails and comes back.
#include "core/exchange/poll_engine_rig.h"
#include "e2e/poll_sim_process.h"
#include "exchange/connectionstate.h"
#include "util/codepage.h"

#include <gtest/gtest.h>

TEST(ConnectionStateAgainstSimulator, TellsTheOutageAndWhatChangedMeanwhile)
{
    // With a manual clock, the simulator's visitors act only when told to.
    TSimProcess sim(
        QStringList{QStringLiteral("--manual-clock"), QStringLiteral("--visitors"), QStringLiteral("3")});
    ASSERT_GT(sim.Port(), 0) << "guestlens-sim did not start";
    TEngineRig rig(sim.Server());
    rig.Settings->ReadTimeout = 1;
    TConsoleEngine &engine = *rig.Engine;
    // The state shares the rig's clock, so the "s ago" texts follow only AdvanceSeconds and not
    // real time.
    TConnectionState connection(rig.Clock);
    // Each poll's outcome goes into the state. A failure passes the message converted to code-page
    // bytes, together with the current timer interval.
    QObject::connect(&engine, &TConsoleEngine::UpdateFinished, &engine,
                     [&](bool success, const QString &message) {
                         if (success)
                             connection.PollSucceeded(engine.Sessions());
                         else
                             connection.PollFailed(engine.Sessions(), ToCodePage(message),
                                                   engine.GetUpdateTimerInterval());
                     });

    // A first successful poll gives the state a last success to count from.
    ASSERT_TRUE(rig.Poll(15000) && engine.GetLastUpdateSuccess()) << engine.GetCurrentUpdateErrorMessage();
    rig.Clock.AdvanceSeconds(3);
    EXPECT_EQ(connection.StatusText(), "Updated 3 s ago");

    // The next two polls get HTTP 500, and rig.Poll still returns true because a poll finished.
    sim.Control("/sim/fault", {"kind=http500", "count=2"});
    ASSERT_TRUE(rig.Poll(15000));
    ASSERT_TRUE(rig.Poll(15000));
    // Two failures in a row mark the connection lost. The status then names the next try as
    // attempt 3, and the tooltip spans more than one line.
    EXPECT_TRUE(connection.IsLost());
    EXPECT_EQ(connection.StatusText().rfind("Connection lost 10:00 - retrying", 0), 0u)
        << connection.StatusText();
    EXPECT_NE(connection.StatusText().find("attempt 3"), std::string::npos) << connection.StatusText();
    EXPECT_NE(connection.ToolTipText().find('\n'), std::string::npos);

    // A visitor arrives and asks for a chat while the console cannot see it.
    const std::string sid = sim.Control("/sim/visitor/add", {"ip=192.0.2.9"})
                                .value(QStringLiteral("sid"))
                                .toString()
                                .toStdString();
    sim.Control("/sim/visitor/request", {"sid=" + sid, "name=Bo", "question=Hi?"});
    // The 60 s advance before the good poll makes the outage read as 1 min.
    rig.Clock.AdvanceSeconds(60);
    ASSERT_TRUE(rig.Poll(15000) && engine.GetLastUpdateSuccess()) << engine.GetCurrentUpdateErrorMessage();
    EXPECT_FALSE(connection.IsLost());
    // The poll ends at the same clock reading it started from, so 0 s have passed.
    EXPECT_EQ(connection.StatusText(), "Updated 0 s ago");
    // The notice tells what changed while the console was blind: the visitor who arrived and the
    // chat request.
    const std::string notice = connection.TakeNotice();
    EXPECT_EQ(notice.rfind("Connection back 10:01 after 1 min: 1 visitor came", 0), 0u) << notice;
    EXPECT_NE(notice.find("1 new chat request"), std::string::npos) << notice;
}
