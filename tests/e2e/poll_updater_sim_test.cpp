// SPDX-License-Identifier: GPL-3.0-or-later
// The poll updater alone against the stand-in server: the login poll comes back as an
// inflated update document with a server session, which the next poll carries.
#include "e2e/poll_sim_process.h"
#include "exchange/glsHttpUpdater.h"
#include "exchange/pollrequest.h"
#include "support/manualclock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

TEST(PollUpdaterAgainstSimulator, LoginPollThenSessionPoll)
{
    // The simulator runs on a manual clock with three visitors, and the updater gets its own
    // manual clock, so neither side's time moves unless the test moves it.
    TSimProcess sim({QStringLiteral("--manual-clock"), QStringLiteral("--visitors"), QStringLiteral("3")});
    ASSERT_GT(sim.Port(), 0) << "guestlens-sim did not start";
    TManualClock clock;
    TGlsSuspendableHttpUpdater updater(clock);
    updater.SetUseEncoding(true);
    // The reply is forced to come back encoded, which is why the first poll expects more bytes
    // after inflating than were received.
    updater.ForceEncodedResponse = true;
    TRequestSettings settings;
    settings.ServerName = sim.Server();
    settings.OperatorLogin = "demo";
    settings.OperatorPasswordDigest = PasswordDigest("demo");
    // This runs before every poll. PostVars is cleared first because the same updater is reused
    // and the vars would otherwise pile up. The login and session vars are rebuilt from
    // u.PhpSessionId as it stands at that moment, so the second poll carries the session the first
    // one returned.
    updater.OnBeginUpdate = [&](TGlsHttpUpdater &u) {
        u.SetUrl(settings.PageUrl("/op/w.php?"));
        u.UserAgent = "W";
        u.TimeoutMs = 10000;
        u.PostVars.clear();
        AddLoginVarsToStringList(u.PostVars, u.PhpSessionId, settings);
        AddPhpSessionIdVarToList(u.PostVars, u.PhpSessionId);
    };
    int ends = 0;
    updater.OnEndUpdate = [&](TGlsHttpUpdater &) { ++ends; };
    // Resumes the updater and pumps the event loop in 20 ms slices for up to 15 s until
    // OnEndUpdate bumps the counter. It is true only if exactly one update ended.
    auto poll = [&] {
        const int before = ends;
        updater.Resume();
        QElapsedTimer t;
        t.start();
        while (ends == before && t.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return ends == before + 1;
    };

    ASSERT_TRUE(poll());
    ASSERT_TRUE(updater.GetSuccess()) << updater.GetErrorText();
    EXPECT_TRUE(updater.GetReply().starts_with("<?xml") || updater.GetReply().starts_with("<gls"));
    EXPECT_NE(updater.GetReply().find("<ss>"), std::string::npos);
    // The server session id comes back as a 32-character string.
    EXPECT_EQ(updater.PhpSessionId.size(), 32u);
    EXPECT_GT(updater.GetStats().LastDecompressed, updater.GetStats().LastReceived);

    const std::string id = updater.PhpSessionId;
    ASSERT_TRUE(poll());
    ASSERT_TRUE(updater.GetSuccess()) << updater.GetErrorText();
    EXPECT_EQ(updater.PhpSessionId, id);
    EXPECT_EQ(updater.GetStats().UpdateCount, 2u);

    // A wrong password is refused; the updater reports what the server said.
    settings.OperatorPasswordDigest = PasswordDigest("wrong");
    // Dropping the session makes the next poll log in afresh with the wrong digest instead of
    // riding the session already granted.
    updater.PhpSessionId.clear();
    ASSERT_TRUE(poll());
    // Either outcome is accepted: an error element inside a successful reply, or a failed update
    // with error text.
    if (updater.GetSuccess())
        EXPECT_NE(updater.GetReply().find("<error"), std::string::npos) << updater.GetReply();
    else
        EXPECT_FALSE(updater.GetErrorText().empty());
}

} // namespace
