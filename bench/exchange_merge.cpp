// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the update reader: parsing an update document, merging a document whose
// sessions are all known (every poll of a quiet site), and the first merge of a document
// whose sessions are all new (the first poll after login, database rows included).
//
// What each case times (the document is made and parsed outside the timed loop unless
// the case says otherwise):
// - ParseOnly: TUpdateParser::Parse of the reply text (its buffer moved in, as the poll
//   hands it over) into the flat tree the reader works on, nothing else.
// - ParsePugiDefaults: the XML library alone with its default options, for comparison.
// - SteadyMerge: TUpdateReader::ProcessUpdatedTree of the same parsed document again
//   (every session, page and line already known): taking the parser's tree (DrawXML),
//   the session status index, the merge, the removal pass, the poll's database
//   transaction, no parse.
// - SteadyPoll: what a steady poll of the console costs the window thread in the core:
//   the merge of a document 2 s after the previous one (the server's time and the time
//   on each current page have moved) into a list the visitors view keeps sorted (by
//   state, then duration: not the server's order), and that sort.
// - FirstMerge: the same into an empty list and a fresh profile: every session, page
//   and line is new and saved to the database.
#include "exchange/updatereader.h"
#include "model/sessions.h"
#include "support/reader/reader_world.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The reader's world of its tests, with every popup on.
std::unique_ptr<TReaderWorld> MakeWorld(bool withDatabase = true)
{
    auto world = std::make_unique<TReaderWorld>(withDatabase);
    world->EnableAllPopups();
    return world;
}

std::string MakeDocument(int sessions, int tick = 0)
{
    return MakeSiteDocument(sessions, tick);
}

void BM_ParseOnly(benchmark::State &st)
{
    const std::string doc = MakeDocument(static_cast<int>(st.range(0)));
    TUpdateParser parser;
    for (auto _ : st) {
        st.PauseTiming();
        std::string reply = doc;
        reply.reserve(reply.size() + 1);
        st.ResumeTiming();
        if (!parser.Parse(std::move(reply)))
            st.SkipWithError("parse failed");
    }
    st.SetBytesProcessed(static_cast<int64_t>(doc.size()) * st.iterations());
    st.counters["nodes"] = static_cast<double>(parser.Reply()->Nodes.size());
    st.counters["doc_MB"] = static_cast<double>(doc.size()) / 1e6;
}

// For comparison: pugixml with its default options, which make a node for every run of
// character data (our parser keeps the first run in its element).
void BM_ParsePugiDefaults(benchmark::State &st)
{
    const std::string doc = MakeDocument(static_cast<int>(st.range(0)));
    for (auto _ : st) {
        pugi::xml_document parsed;
        if (!parsed.load_buffer(doc.data(), doc.size()))
            st.SkipWithError("parse failed");
    }
    st.SetBytesProcessed(static_cast<int64_t>(doc.size()) * st.iterations());
}

void BM_SteadyMerge(benchmark::State &st)
{
    const int n = static_cast<int>(st.range(0));
    const std::string doc = MakeDocument(n);
    const auto world = MakeWorld();
    TUpdateParser parser;
    parser.Parse(doc);
    world->Reader->ProcessUpdatedTree(parser); // every session is known from here on
    if (world->Sessions.GetCount() != n)
        st.SkipWithError("sessions missing");
    for (auto _ : st)
        world->Reader->ProcessUpdatedTree(parser);
    st.SetItemsProcessed(static_cast<int64_t>(n) * st.iterations());
}

void BM_SteadyPoll(benchmark::State &st)
{
    const int n = static_cast<int>(st.range(0));
    const auto world = MakeWorld();
    TUpdateParser parsers[2];
    for (int tick = 0; tick < 2; ++tick)
        parsers[tick].Parse(MakeDocument(n, tick));
    const TSessionSortSettings sort;
    int tick = 0;
    for (int warm = 0; warm < 2; ++warm, tick ^= 1) { // every session is known from here on
        world->Reader->ProcessUpdatedTree(parsers[tick]);
        world->Sessions.Sort(sort);
    }
    if (world->Sessions.GetCount() != n)
        st.SkipWithError("sessions missing");
    for (auto _ : st) {
        world->Reader->ProcessUpdatedTree(parsers[tick]);
        world->Sessions.Sort(sort);
        tick ^= 1;
    }
    st.SetItemsProcessed(static_cast<int64_t>(n) * st.iterations());
}

void BM_FirstMerge(benchmark::State &st)
{
    const int n = static_cast<int>(st.range(0));
    const std::string doc = MakeDocument(n);
    TUpdateParser parser;
    parser.Parse(doc);
    for (auto _ : st) {
        st.PauseTiming();
        auto world = MakeWorld();
        st.ResumeTiming();
        world->Reader->ProcessUpdatedTree(parser);
        st.PauseTiming();
        if (world->Sessions.GetCount() != n)
            st.SkipWithError("sessions missing");
        world.reset();
        st.ResumeTiming();
    }
    st.SetItemsProcessed(static_cast<int64_t>(n) * st.iterations());
}

// One session whose chat arrives with the given number of lines at once (a hostile or a
// very long chat): the first merge. Every line is new, so the time per line must not
// grow with the number of lines. Kinds: 0 lines with distinct time stamps, database rows
// included; 1 one time stamp for every line (the hardest case for telling lines apart)
// and 2 another author for every line, both with the database closed, so that they show
// the reader and the chat alone.
std::string MakeLongChatDocument(int lines, int kind)
{
    std::string doc = MakeDocument(1);
    std::string phrases;
    char buf[256];
    for (int l = 0; l < lines; ++l) {
        const int second = kind == 1 ? 0 : l;
        const std::string author = kind == 2 ? "op" + std::to_string(l) : (l % 2 ? "op" : "0");
        std::snprintf(
            buf, sizeof buf,
            "<phrase><author>%s</author><ts>20060307%02d%02d%02d</ts><text>Line+%d</text></phrase>\n",
            author.c_str(), 10 + second / 3600, second / 60 % 60, second % 60, l);
        phrases += buf;
    }
    doc.insert(doc.find("</phrases>"), phrases);
    return doc;
}

void BM_FirstMergeLongChat(benchmark::State &st)
{
    const int lines = static_cast<int>(st.range(0));
    const int kind = static_cast<int>(st.range(1));
    const std::string doc = MakeLongChatDocument(lines, kind);
    TUpdateParser parser;
    parser.Parse(doc);
    for (auto _ : st) {
        st.PauseTiming();
        auto world = MakeWorld(kind == 0);
        st.ResumeTiming();
        world->Reader->ProcessUpdatedTree(parser);
        st.PauseTiming();
        if (world->Sessions.GetCount() != 1 ||
            world->Sessions.GetSession(0).GetChat()->GetPhrasesCount() != lines + 20)
            st.SkipWithError("lines missing");
        world.reset();
        st.ResumeTiming();
    }
    st.SetItemsProcessed(static_cast<int64_t>(lines) * st.iterations());
}

} // namespace

// The host's memory is shared with other machines and its speed varies from run to run:
// with --benchmark_repetitions the fastest run is reported too ("_min"), the one least
// disturbed.
static double Fastest(const std::vector<double> &times)
{
    return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
}

BENCHMARK(BM_ParseOnly)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ParsePugiDefaults)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteadyMerge)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_SteadyPoll)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_FirstMergeLongChat)
    ->Args({2000, 0})
    ->Args({20000, 0})
    ->Args({2000, 1})
    ->Args({20000, 1})
    ->Args({2000, 2})
    ->Args({20000, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FirstMerge)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
