// SPDX-License-Identifier: GPL-3.0-or-later
// The visitors pane over a console engine that polls the stand-in server: dozens of
// visitors, a chat request, a running chat. Pictures go to CONVOWICK_SCREENSHOTS when set.
#include "core/exchange/poll_engine_rig.h"
#include "e2e/poll_sim_process.h"
#include "exchange/connectionstate.h"
#include "gui/console/visitorsmodel.h"
#include "gui/console/visitorspane.h"
#include "gui/console/visitorsview.h"
#include "support/httpwait.h"
#include "util/codepage.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

TEST(VisitorsPaneAgainstSimulator, ShowsEveryPolledVisitorWithRequestAndChat)
{
    // Starts the simulator with a manual clock, 40 visitors and a fixed seed, so the same visitors
    // come back on every run and simulated time moves only when the test advances it.
    TSimProcess sim(QStringList{QStringLiteral("--manual-clock"), QStringLiteral("--visitors"),
                                QStringLiteral("40"), QStringLiteral("--seed"), QStringLiteral("7")});
    // A port of zero or less means the process never came up, and every later control call and
    // poll would fail, so the test stops here instead.
    ASSERT_GT(sim.Port(), 0) << "guestlens-sim did not start";
    TEngineRig rig(sim.Server());
    TConsoleEngine &engine = *rig.Engine;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *pane = new TVisitorsPane(engine.Sessions(), engine.State(), *rig.Settings, &window);
    auto *status = new QLabel(&window);
    column->addWidget(pane, 1);
    column->addWidget(status);
    // The connection state reads rig.Clock, so moving that clock forward later changes what its
    // status and notice report.
    TConnectionState connection(rig.Clock);
    // One poll cycle. It waits for the rig's poll with a limit of 15000, feeds the outcome to the
    // connection state, then rebuilds the tree and the filter counts and shows the status. The
    // tree has to be rebuilt after the poll, because the poll is what merged the sessions the tree
    // draws.
    auto poll = [&] {
        ASSERT_TRUE(rig.Poll(15000));
        if (engine.GetLastUpdateSuccess())
            connection.PollSucceeded(engine.Sessions());
        else
            connection.PollFailed(engine.Sessions(), engine.GetCurrentUpdateErrorMessage(),
                                  engine.GetUpdateTimerInterval());
        pane->UpdateSessionsTree();
        pane->updatefilters();
        status->setText(FromCodePage(connection.StatusText()));
    };

    // Moves simulated time forward before the first poll, so the seeded visitors already have time
    // on site when they are first shown.
    sim.Control("/sim/advance", {"seconds=240"});
    poll();
    // Adds a visitor and keeps the session id that comes back in the "sid" field of the control
    // reply.
    const std::string asking =
        sim.Control("/sim/visitor/add", {"ip=192.0.2.50", "country=se", "url=http://site/pricing"})
            .value(QStringLiteral("sid"))
            .toString()
            .toStdString();
    // This visitor's chat request is never accepted, so its row must keep the request mark.
    sim.Control("/sim/visitor/request", {"sid=" + asking, "name=Ann", "question=Do you ship to Sweden?"});
    const std::string chatting =
        sim.Control("/sim/visitor/add", {"ip=192.0.2.51", "country=de", "url=http://site/help"})
            .value(QStringLiteral("sid"))
            .toString()
            .toStdString();
    // This second request is accepted below, which turns the visitor into a running chat.
    sim.Control("/sim/visitor/request", {"sid=" + chatting, "name=Bo", "question=Hello"});
    poll();
    // The accept command carries the session plus the login variables the engine adds.
    // WaitForResult blocks until PostCommand reports back, and the result must be Ok.
    TStringList vars{"session=" + chatting};
    engine.AddCommandLoginVars(vars);
    const THttpRequest accept = engine.MakeCommandRequest("/op/accept.php", vars);
    ASSERT_TRUE(WaitForResult([&](auto done) { engine.PostCommand(accept, std::move(done)); }).Ok());
    // The chat shows up only in a later server document, so time is advanced and the engine polls
    // once more.
    sim.Control("/sim/advance", {"seconds=5"});
    poll();

    // No filter or search is active here, so every session the engine holds must have exactly one
    // row.
    EXPECT_EQ(pane->View().Model().SessionRowCount(), engine.Sessions().GetCount());
    // At least 40, since the simulator started with 40 visitors and two more were added.
    EXPECT_GE(engine.Sessions().GetCount(), 40);
    const QModelIndex askingRow = pane->View().Model().SessionRow(asking);
    ASSERT_TRUE(askingRow.isValid());
    EXPECT_EQ(askingRow.data(TVisitorsModel::MarkRole).toInt(), static_cast<int>(TSessionMark::Request));
    const QModelIndex chatRow = pane->View().Model().SessionRow(chatting);
    ASSERT_TRUE(chatRow.isValid());
    EXPECT_EQ(chatRow.data(TVisitorsModel::MarkRole).toInt(), static_cast<int>(TSessionMark::Chat));

    // Everything below only draws pictures, and it runs only when the variable names a folder.
    const QString shots = qEnvironmentVariable("CONVOWICK_SCREENSHOTS");
    if (shots.isEmpty())
        return;
    QDir().mkpath(shots);
    // Every third session is expanded and every sixth one also shows its pages, so the pictures
    // hold rows at each depth.
    for (int i = 0; i < engine.Sessions().GetCount(); ++i) {
        engine.Sessions().GetSession(i).ExpandSession = i % 3 == 0;
        engine.Sessions().GetSession(i).ExpandPages = i % 6 == 0;
    }
    // Making the asking visitor current shows the current-row highlight in the pictures.
    engine.State().CurrentSessionId = asking;
    pane->UpdateSessionsTree();
    window.resize(1180, 760);
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(window.grab().save(shots + QStringLiteral("/pane-sim.png")));
    // One timer tick flips the blinking marks, so the second picture catches the other phase.
    pane->InvalidateTreesTimer();
    ASSERT_TRUE(window.grab().save(shots + QStringLiteral("/pane-sim-blink.png")));

    // The connection drops and comes back.
    sim.Control("/sim/fault", {"kind=http500", "count=2"});
    // The simulator fails the next two requests, so both of these polls go through PollFailed and
    // the picture shows the lost connection.
    poll();
    poll();
    ASSERT_TRUE(window.grab().save(shots + QStringLiteral("/pane-sim-lost.png")));
    // The rig clock is moved forward before the recovering poll. The connection state reads this
    // same clock.
    rig.Clock.AdvanceSeconds(30);
    poll();
    // TakeNotice is appended to the status so the picture shows the notice given when the
    // connection came back.
    status->setText(FromCodePage(connection.StatusText() + "  |  " + connection.TakeNotice()));
    ASSERT_TRUE(window.grab().save(shots + QStringLiteral("/pane-sim-back.png")));
}
