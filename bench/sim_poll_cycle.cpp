// SPDX-License-Identifier: GPL-3.0-or-later
// The whole poll against an in-process stand-in server with 1,000 visitors: the first
// poll after login (every session new, saved to the database) and a steady poll (every
// session known). "ui_ms" is the time the UI thread spends in the end of the poll
// (parse, merge, database); the rest of a poll's time runs while the UI stays free.
#include "chat/charsetclass.h"
#include "exchange/consoleengine.h"
#include "sim/sim_server.h"
#include "storage/accountstore.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "storage/statistics.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace {

struct TSimServer
{
    // Members are initialised in declaration order, and each one uses the members above it. The
    // world reads clock.Now() as its start, the protocol takes the world and clock, and the server
    // takes the protocol and clock, so reordering the fields below would hand them unconstructed
    // objects.
    explicit TSimServer(int visitors)
        : clock(SimClock::LocalNowMs()), world([&] {
              SimWorldConfig c;
              c.visitors = visitors;
              c.login = "demo";
              c.startMs = clock.Now();
              return c;
          }()),
          protocol(world, clock,
                   [] {
                       SimProtocolOptions o;
                       o.login = "demo";
                       o.password = "demo";
                       return o;
                   }()),
          server(protocol, clock)
    {
        // The port that Bind returns is the one each TConsole is given as its server address.
        port = server.Bind(0);
        thread = std::thread([this] { server.Listen(); });
    }
    // Stop comes before join so that Listen can return and the thread can finish; the join must
    // happen before the members the thread uses are destroyed.
    ~TSimServer()
    {
        server.Stop();
        thread.join();
    }
    SimClock clock;
    SimWorld world;
    SimProtocol protocol;
    SimHttpServer server;
    int port = 0;
    std::thread thread;
};

struct TConsole
{
    // Every file lives in dir, which is declared first. It therefore exists before the settings,
    // database and statistics open their files, and it is removed only after they are destroyed.
    explicit TConsole(int port)
    {
        settings =
            std::make_unique<TSettings>(dir.filePath(QStringLiteral("config.ini")), "MainSettings",
                                        TAccountStore::OpenFile(dir.filePath(QStringLiteral("account.ini"))));
        settings->LoadSettings();
        settings->SetOperatorLogin("demo");
        settings->SetOperatorPassword("demo");
        settings->SetServerName("127.0.0.1:" + std::to_string(port));
        database.DbOpenDatabase(dir.filePath(QStringLiteral("db/stats.db")));
        statistic = std::make_unique<TStatistic>(dir.filePath(QStringLiteral("stats.ini")), clock);
        engine = std::make_unique<TConsoleEngine>(*settings, database, *statistic, charSets, clock);
        // The engine's end-of-poll handler is wrapped only to time it. lastEndMs holds that time
        // in milliseconds, converted from nanoseconds, and is what the benchmarks add up as ui_ms.
        engine->Updater().OnEndUpdate = [this](TGlsHttpUpdater &u) {
            QElapsedTimer t;
            t.start();
            engine->UpdaterOnEndUpdateHandler(u);
            lastEndMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        };
    }
    // Starts one poll, then pumps the event loop in slices of at most 5 ms until the engine is not
    // updating and its updater is suspended, giving up after 30 seconds. The result is the
    // engine's last-update success flag.
    bool Poll()
    {
        engine->UpdateTimerTimer();
        QElapsedTimer t;
        t.start();
        while ((engine->IsUpdating() || !engine->Updater().IsSuspended()) && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return engine->GetLastUpdateSuccess();
    }
    QTemporaryDir dir;
    TClock clock;
    std::unique_ptr<TSettings> settings;
    TSessionDatabase database;
    std::unique_ptr<TStatistic> statistic;
    TCharSetList charSets;
    std::unique_ptr<TConsoleEngine> engine;
    double lastEndMs = 0;
};

// Each iteration builds a fresh console with an empty folder and database, so every visitor's
// session is new. Building and tearing down the console are paused out of the time, and ui is the
// summed end-handler time, divided by the iteration count at the end.
void BM_FirstPollAfterLogin(benchmark::State &state)
{
    TSimServer sim(static_cast<int>(state.range(0)));
    double ui = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto console = std::make_unique<TConsole>(sim.port);
        state.ResumeTiming();
        if (!console->Poll())
            state.SkipWithError(console->engine->GetCurrentUpdateErrorMessage().c_str());
        ui += console->lastEndMs;
        state.PauseTiming();
        console.reset();
        state.ResumeTiming();
    }
    state.counters["ui_ms"] = benchmark::Counter(ui / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FirstPollAfterLogin)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One untimed poll before the loop fills the engine and database, so every timed poll sees only
// known sessions. The sessions counter reports how many the engine holds afterwards.
void BM_SteadyPoll(benchmark::State &state)
{
    TSimServer sim(static_cast<int>(state.range(0)));
    TConsole console(sim.port);
    console.Poll();
    double ui = 0;
    for (auto _ : state) {
        if (!console.Poll())
            state.SkipWithError(console.engine->GetCurrentUpdateErrorMessage().c_str());
        ui += console.lastEndMs;
    }
    state.counters["ui_ms"] = benchmark::Counter(ui / static_cast<double>(state.iterations()));
    state.counters["sessions"] = console.engine->Sessions().GetCount();
}
BENCHMARK(BM_SteadyPoll)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The application object must exist before any benchmark runs, because Poll pumps its event
    // loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
