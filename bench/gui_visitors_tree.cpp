// SPDX-License-Identifier: GPL-3.0-or-later
// Window-thread cost of the visitors tree at 1,000 and 10,000 sessions taken from a
// simulated site (guestlens-sim's world and document, merged by the update reader).
//
// What each case times:
// - Update: what follows every merge, TVisitorsPane::UpdateSessionsTree: the list
//   sorted, the flat rows brought in line with it and the sessions' expanded wishes,
//   and the view's layout of its rows when they moved (done at once, so that the paint
//   after it is the only one). Here nothing changed since the last update.
// - UpdateWithChurn: Update after ten visitors left and ten came (outside the timing):
//   one layout change, one removal, the view's rows laid out again.
//   UpdateWithChurnAndPaint: the same, then the visible part painted.
// - UpdateWithChurnAllExpanded: UpdateWithChurn with every session's pages expanded
//   too (a row per page: about six rows per session).
// - SortOnly, ModelRebuildOnly: the list's sort and the model's build alone, nothing
//   changed since the last.
// - UpdateAndPaint: Update, then the tree's visible part painted.
// - Tick: one second's two half-second ticks (blink, server clock, every session's
//   duration and time-on values), each followed by the repaint it asks for, as the
//   window does it.
#include "chat/charsetclass.h"
#include "exchange/consolestate.h"
#include "exchange/updatereader.h"
#include "gui/console/visitorsmodel.h"
#include "gui/console/visitorspane.h"
#include "gui/console/visitorsview.h"
#include "model/sessions.h"
#include "sim/sim_clock.h"
#include "sim/sim_document.h"
#include "sim/sim_text.h"
#include "sim/sim_world.h"
#include "storage/accountstore.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "support/manualclock.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

class TQuietEvents : public TReaderEvents
{
public:
    void AddPopup(const TPopupData &) override {}
    void CloseAllPopups() override {}
    void PlaySound(TSoundKind, const std::string &) override {}
    bool HasChatForm(const TSession &) override { return true; }
    void CreateChatForm(TSession &, int, const std::string &) override {}
    void UpdateChatForm(TSession &) override {}
    void SetChatFormNewMessage(TSession &, bool) override {}
    void SetChatFormOffline(const std::string &, const std::string &, TChatSnapshot) override {}
    void FillSessionFields() override {}
    void UpdateSessionsTree() override {}
    void RequestForceUpdate() override {}
    void ClearConnectionInformation() override {}
    void DatabaseError(const std::string &) override {}
};

// A simulated site of n visitors after ten minutes, merged into a session list, and
// the pane over it (1180 x 720, every session expanded).
struct TTreeWorld
{
    explicit TTreeWorld(int visitors)
    {
        settings =
            std::make_unique<TSettings>(dir.filePath(QStringLiteral("config.ini")), "MainSettings",
                                        TAccountStore::OpenFile(dir.filePath(QStringLiteral("account.ini"))));
        settings->LoadSettings();
        settings->SetOperatorLogin("demo");
        statistic = std::make_unique<TStatistic>(dir.filePath(QStringLiteral("stats.ini")), clock);
        reader = std::make_unique<TUpdateReader>(sessions, *settings, database, *statistic, charSets, clock,
                                                 events, state);
        int64_t start = 0;
        SimParseTimestamp("20260101120000", start);
        SimWorldConfig config;
        config.seed = 42;
        config.visitors = visitors;
        config.startMs = start;
        SimWorld site(config);
        site.AdvanceTo(start + 600000);
        std::string xml;
        SimBuildUpdateDocument(site, xml);
        TUpdateParser parser;
        parser.Parse(xml);
        reader->ProcessUpdatedTree(parser);
        for (const auto &session : sessions)
            session->ExpandSession = true;
        pane = std::make_unique<TVisitorsPane>(sessions, state, *settings);
        pane->resize(1180, 720);
        pane->show();
        pane->UpdateSessionsTree();
        QApplication::processEvents();
    }
    void PaintVisibleRows()
    {
        QWidget *viewport = pane->View().viewport();
        QPixmap target(viewport->size());
        viewport->render(&target);
    }

    QTemporaryDir dir;
    TSessionList sessions;
    std::unique_ptr<TSettings> settings;
    TSessionDatabase database;
    std::unique_ptr<TStatistic> statistic;
    TCharSetList charSets;
    TManualClock clock{TDateTime::FromParts(2026, 1, 1, 12, 10, 0)};
    TQuietEvents events;
    TConsoleState state;
    std::unique_ptr<TUpdateReader> reader;
    std::unique_ptr<TVisitorsPane> pane;
};

void Counters(benchmark::State &st, const TTreeWorld &world)
{
    st.counters["sessions"] = world.sessions.GetCount();
    st.counters["rows"] = world.pane->View().Model().SessionRowCount();
}

void BM_Update(benchmark::State &st)
{
    TTreeWorld world(static_cast<int>(st.range(0)));
    for (auto _ : st)
        world.pane->UpdateSessionsTree();
    Counters(st, world);
}
BENCHMARK(BM_Update)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The parts of Update: the sort alone, and the model's rebuild alone (no view work).
void BM_SortOnly(benchmark::State &st)
{
    TTreeWorld world(static_cast<int>(st.range(0)));
    TSessionSortSettings sort;
    sort.SortSessionsByState = world.settings->SortSessionsByState;
    sort.SessionsSortColumn = world.settings->SessionsSortColumn;
    sort.SessionsSortDirection = world.settings->SessionsSortDirection;
    for (auto _ : st)
        world.sessions.Sort(sort);
    Counters(st, world);
}
BENCHMARK(BM_SortOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ModelRebuildOnly(benchmark::State &st)
{
    TTreeWorld world(static_cast<int>(st.range(0)));
    world.pane->View().setModel(nullptr);
    TVisitorsModel model(world.sessions, world.state);
    for (auto _ : st)
        model.Rebuild();
    Counters(st, world);
}
BENCHMARK(BM_ModelRebuildOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_UpdateCollapsed(benchmark::State &st)
{
    TTreeWorld world(static_cast<int>(st.range(0)));
    for (const auto &session : world.sessions)
        session->ExpandSession = false;
    for (auto _ : st)
        world.pane->UpdateSessionsTree();
    Counters(st, world);
}
BENCHMARK(BM_UpdateCollapsed)->Arg(10000)->Unit(benchmark::kMillisecond);

// A poll of a busy site: ten visitors left and ten came since the last update.
void Churn(TTreeWorld &world, int &next, bool pagesExpanded = false)
{
    for (int i = 0; i < 10; ++i) {
        world.sessions.Delete((i * 7919 + next) % world.sessions.GetCount());
        auto session = std::make_unique<TSession>("new" + std::to_string(next++));
        session->Ip = "192.0.2.1";
        session->ExpandSession = true;
        session->ExpandPages = pagesExpanded;
        session->AddPage(std::make_unique<TPage>("http://site/", TDateTime(), "1"));
        world.sessions.Add(std::move(session));
    }
}

void BM_UpdateWithChurn(benchmark::State &st)
{
    TTreeWorld world(static_cast<int>(st.range(0)));
    int next = 0;
    for (auto _ : st) {
        st.PauseTiming();
        Churn(world, next);
        st.ResumeTiming();
        world.pane->UpdateSessionsTree();
    }
    Counters(st, world);
}
BENCHMARK(BM_UpdateWithChurn)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_UpdateWithChurnAllExpanded(benchmark::State &st)
{
    TTreeWorld world(static_cast<int>(st.range(0)));
    for (const auto &session : world.sessions)
        session->ExpandPages = true;
    world.pane->UpdateSessionsTree();
    int next = 0;
    for (auto _ : st) {
        st.PauseTiming();
        Churn(world, next, true);
        st.ResumeTiming();
        world.pane->UpdateSessionsTree();
    }
    Counters(st, world);
}
BENCHMARK(BM_UpdateWithChurnAllExpanded)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same followed by the paint that shows it (the view lays its rows out again here).
void BM_UpdateWithChurnAndPaint(benchmark::State &st)
{
    TTreeWorld world(static_cast<int>(st.range(0)));
    int next = 0;
    for (auto _ : st) {
        st.PauseTiming();
        Churn(world, next);
        st.ResumeTiming();
        world.pane->UpdateSessionsTree();
        world.PaintVisibleRows();
    }
    Counters(st, world);
}
BENCHMARK(BM_UpdateWithChurnAndPaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_UpdateAndPaint(benchmark::State &st)
{
    TTreeWorld world(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        world.pane->UpdateSessionsTree();
        world.PaintVisibleRows();
    }
    Counters(st, world);
}
BENCHMARK(BM_UpdateAndPaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Tick(benchmark::State &st)
{
    TTreeWorld world(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        for (int half = 0; half < 2; ++half) {
            world.pane->InvalidateTreesTimer();
            QApplication::processEvents(); // the repaint the tick asked for
        }
    }
    Counters(st, world);
}
BENCHMARK(BM_Tick)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
