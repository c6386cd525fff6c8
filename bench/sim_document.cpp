// SPDX-License-Identifier: GPL-3.0-or-later
// guestlens-sim at scale: a site of 10,000 concurrent visitors, the update document
// built for them, its zlib stream, and a whole poll reply through the protocol
// handler. The memory counters are the process's resident size after the world is built.
#include "sim/sim_document.h"
#include "sim/sim_clock.h"
#include "sim/sim_protocol.h"
#include "sim/sim_text.h"
#include "sim/sim_world.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

int64_t StartMs()
{
    int64_t ms = 0;
    SimParseTimestamp("20260101120000", ms);
    return ms;
}

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
double StatusKb(const std::string &key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1));
    return 0;
}

// A busy site: every visitor has a history of pages, some ask for a chat, some chat.
struct Site
{
    explicit Site(int visitors) : clock(StartMs())
    {
        SimWorldConfig config;
        config.seed = 42;
        config.visitors = visitors;
        config.startMs = clock.Now();
        world = std::make_unique<SimWorld>(config);
        // Let the crowd live for ten minutes; the operator accepts every request.
        for (int step = 0; step < 60; ++step) {
            clock.Advance(10000);
            world->AdvanceTo(clock.Now());
            std::vector<std::string> requests;
            for (const auto &[order, v] : world->Visitors())
                if (v->request && order % 2 == 0)
                    requests.push_back(v->sid);
            for (const std::string &sid : requests)
                world->Accept(sid);
        }
    }
    SimClock clock;
    std::unique_ptr<SimWorld> world;
};

Site &TenThousand()
{
    static Site site(10000);
    return site;
}

void AddSiteCounters(benchmark::State &state, const SimWorld &world)
{
    size_t pages = 0, chats = 0, requests = 0;
    for (const auto &[order, v] : world.Visitors()) {
        pages += v->pages.size();
        chats += v->chat ? 1 : 0;
        requests += v->request ? 1 : 0;
    }
    state.counters["visitors"] = static_cast<double>(world.VisitorCount());
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["chats"] = static_cast<double>(chats);
    state.counters["requests"] = static_cast<double>(requests);
    state.counters["rss_MB"] = StatusKb("VmRSS") / 1024.0;
    state.counters["peak_rss_MB"] = StatusKb("VmHWM") / 1024.0;
}

void BM_BuildDocument(benchmark::State &state)
{
    Site &site = TenThousand();
    std::string xml;
    for (auto _ : state) {
        xml.clear();
        SimBuildUpdateDocument(*site.world, xml);
        benchmark::DoNotOptimize(xml.data());
    }
    state.counters["xml_MB"] = static_cast<double>(xml.size()) / 1e6;
    AddSiteCounters(state, *site.world);
}
BENCHMARK(BM_BuildDocument)->Unit(benchmark::kMillisecond);

// What the reply would cost without the cache: the whole document deflated at once.
void BM_CompressWholeDocument(benchmark::State &state)
{
    Site &site = TenThousand();
    std::string xml;
    SimBuildUpdateDocument(*site.world, xml);
    std::string z;
    for (auto _ : state) {
        z = SimZlibCompress(xml, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(z.data());
    }
    state.counters["zlib_MB"] = static_cast<double>(z.size()) / 1e6;
}
BENCHMARK(BM_CompressWholeDocument)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

// The reply with every visitor's cached piece thrown away: the first poll after start.
void BM_ReplyColdCache(benchmark::State &state)
{
    Site &site = TenThousand();
    std::string z;
    for (auto _ : state) {
        for (const auto &[order, v] : site.world->Visitors())
            v->deflated.version = 0, v->deflatedTail.version = 0;
        z = SimBuildUpdateReply(*site.world, 6);
        benchmark::DoNotOptimize(z.data());
    }
    state.counters["reply_MB"] = static_cast<double>(z.size()) / 1e6;
}
BENCHMARK(BM_ReplyColdCache)->Unit(benchmark::kMillisecond);

// A whole poll as the server answers it: session check, the site advanced to now, the
// reply built from the cached pieces (level 6, the default). Visitors who acted since
// the previous poll have their pieces compressed again.
void BM_PollReply(benchmark::State &state)
{
    Site &site = TenThousand();
    SimProtocolOptions options;
    SimProtocol protocol(*site.world, site.clock, options);
    SimHttpRequest login;
    login.path = "/op/w.php";
    login.form = {{"user", "demo"}, {"pass", SimMd5Hex("demo")}, {"SetOperatorStatus", "1"}};
    const SimHttpReply first = protocol.Handle(login);
    const std::string cookie = first.headers.empty() ? std::string() : first.headers.front().second;
    SimHttpRequest poll;
    poll.path = "/op/w.php";
    poll.form = {{"PHPSESSID", cookie.substr(10, 32)}};
    size_t bytes = 0;
    for (auto _ : state) {
        site.clock.Advance(1000); // one second passes between polls: visitors act
        const SimHttpReply reply = protocol.Handle(poll);
        bytes = reply.body.size();
        benchmark::DoNotOptimize(reply.body.data());
    }
    state.counters["reply_MB"] = static_cast<double>(bytes) / 1e6;
    AddSiteCounters(state, *site.world);
}
BENCHMARK(BM_PollReply)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
