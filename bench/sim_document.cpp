// SPDX-License-Identifier: GPL-3.0-or-later
// guestlens-sim at scale: a site of 10,000 concurrent visitors, the update document
// built for them, its zlib stream, and a whole poll reply through the protocol
// handler. The memory counters are the process's resident size after the world is built.
//
// Then what the console's side of such a reply costs before it does anything of its own:
// inflating it (zlib alone, the reference scripts/measure-poll divides the whole poll
// by, and the console's inflater) and pugixml alone parsing it the way the console has
// it parse every reply, beside the console's whole parse. Together they are the floor
// of a poll's processor time; pugixml's tree ("tree_MB") lives beside the reply's text
// while it is read, which is the floor of its memory.
#include "sim/sim_document.h"
#include "exchange/workingtree.h"
#include "sim/sim_clock.h"
#include "sim/sim_protocol.h"
#include "sim/sim_text.h"
#include "sim/sim_world.h"
#include "util/decompress.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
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

// The reply the simulator sends for the site (its zlib stream, at the default level 6)
// and the document it holds, made once.
struct Reply
{
    Reply() : z(SimBuildUpdateReply(*TenThousand().world, 6)), xml(InflateZlib(z)) {}
    std::string z;
    std::string xml;
};

const Reply &TenThousandReply()
{
    static const Reply reply;
    return reply;
}

void AddReplyCounters(benchmark::State &state, const Reply &reply)
{
    state.counters["xml_MB"] = static_cast<double>(reply.xml.size()) / 1e6;
    state.counters["zlib_MB"] = static_cast<double>(reply.z.size()) / 1e6;
}

// zlib alone, into a buffer of the right size.
void BM_InflateZlibAlone(benchmark::State &state)
{
    const Reply &reply = TenThousandReply();
    std::string out(reply.xml.size(), '\0');
    for (auto _ : state) {
        uLongf size = out.size();
        if (uncompress(reinterpret_cast<Bytef *>(out.data()), &size,
                       reinterpret_cast<const Bytef *>(reply.z.data()), reply.z.size()) != Z_OK)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    AddReplyCounters(state, reply);
}
BENCHMARK(BM_InflateZlibAlone)->Unit(benchmark::kMillisecond);

// The console's inflater, given the size of the last reply as it is on a steady poll.
void BM_InflateConsole(benchmark::State &state)
{
    const Reply &reply = TenThousandReply();
    for (auto _ : state) {
        std::string out = InflateZlib(reply.z, kMaxInflatedSize, reply.xml.size());
        benchmark::DoNotOptimize(out.data());
    }
    AddReplyCounters(state, reply);
}
BENCHMARK(BM_InflateConsole)->Unit(benchmark::kMillisecond);

size_t g_treeBytes = 0, g_treePeak = 0;

void *CountedAllocate(size_t size)
{
    auto *block = static_cast<size_t *>(std::malloc(size + sizeof(std::max_align_t)));
    if (!block)
        return nullptr;
    *block = size;
    g_treePeak = std::max(g_treePeak, g_treeBytes += size);
    return reinterpret_cast<char *>(block) + sizeof(std::max_align_t);
}

void CountedFree(void *memory)
{
    auto *block = reinterpret_cast<size_t *>(static_cast<char *>(memory) - sizeof(std::max_align_t));
    g_treeBytes -= *block;
    std::free(block);
}

// pugixml alone, reading the reply in place with the console's options (the copy of the
// text it reads is made outside the timing).
void BM_ParsePugixmlAlone(benchmark::State &state)
{
    const Reply &reply = TenThousandReply();
    pugi::set_memory_management_functions(CountedAllocate, CountedFree);
    g_treePeak = 0;
    size_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = reply.xml;
        state.ResumeTiming();
        pugi::xml_document document;
        if (!document.load_buffer_inplace(text.data(), text.size(), ReplyParseOptions(), pugi::encoding_utf8))
            state.SkipWithError("parse failed");
        if (nodes == 0) {
            struct TCount : pugi::xml_tree_walker
            {
                size_t count = 0;
                bool for_each(pugi::xml_node &) override { return ++count, true; }
            } counter;
            document.traverse(counter);
            nodes = counter.count;
        }
    }
    pugi::set_memory_management_functions(std::malloc, std::free);
    AddReplyCounters(state, reply);
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["tree_MB"] = static_cast<double>(g_treePeak) / 1e6;
}
BENCHMARK(BM_ParsePugixmlAlone)->Unit(benchmark::kMillisecond);

// The console's whole parse of the reply on the poll's thread (the limits' scan, the
// library, the flat tree and the blocks' prints).
void BM_ParseConsole(benchmark::State &state)
{
    const Reply &reply = TenThousandReply();
    TUpdateParser parser;
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = reply.xml;
        parser.Clear();
        state.ResumeTiming();
        if (!parser.Parse(std::move(text)))
            state.SkipWithError("parse failed");
    }
    AddReplyCounters(state, reply);
}
BENCHMARK(BM_ParseConsole)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
