// SPDX-License-Identifier: GPL-3.0-or-later
// Session list at the size of a busy site: look-ups by id, the chat presence test and
// the sort that runs after every poll.
#include "model/sessions.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Builds count sessions with ids "sess" + (i * 7919 % 1000003), for example i = 2 gives
// "sess15838", so the ids are distinct but not in insertion order. Each session gets three pages
// and a request record.
void Fill(TSessionList &list, int count, std::mt19937 &random)
{
    for (int i = 0; i < count; ++i) {
        auto s = std::make_unique<TSession>("sess" + std::to_string(i * 7919 % 1000003));
        // Every field draws from the caller's generator. Each case seeds it with 1, so every case
        // fills the same list.
        s->Ip = "10." + std::to_string(random() % 256) + "." + std::to_string(random() % 256) + ".1";
        s->State = std::to_string(random() % 3);
        s->Duration = static_cast<int32_t>(random() % 7200);
        s->Visits = static_cast<int32_t>(random() % 20);
        s->ReferrerHost = random() % 2 ? "www.google.com" : "Direct request";
        s->SetRequest(std::make_unique<TRequest>());
        // On average one session in fifty has a non-zero RequestId.
        if (random() % 50 == 0)
            s->GetRequest()->RequestId = 1;
        if (i == count - 1) // the only chat sits at the end: a scan would pass every session
            s->CreateChat("oper").ChatId = 3;
        for (int p = 0; p < 3; ++p)
            s->AddPage(std::make_unique<TPage>("http://site/p" + std::to_string(p), TDateTime(), "1"));
        list.Add(std::move(s));
    }
}

void BM_GetSessionById(benchmark::State &state)
{
    std::mt19937 random(1);
    TSessionList list;
    Fill(list, static_cast<int>(state.range(0)), random);
    // The ids are copied in list order, so the timed loop looks up only ids that exist.
    std::vector<std::string> ids;
    for (int i = 0; i < list.GetCount(); ++i)
        ids.push_back(list.GetSession(i).SessionId);
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.GetSessionById(ids[next]));
        // A step of 7 over 10,000 ids never divides the count, so every id is reached once before
        // any repeats. Neighbouring look-ups land on scattered sessions.
        next = (next + 7) % ids.size();
    }
}
BENCHMARK(BM_GetSessionById)->Arg(10000);

void BM_GetSessionByIdMissing(benchmark::State &state)
{
    std::mt19937 random(1);
    TSessionList list;
    Fill(list, static_cast<int>(state.range(0)), random);
    // Fill only makes ids that start with "sess", so every look-up misses.
    const std::string id = "not-listed";
    for (auto _ : state)
        benchmark::DoNotOptimize(list.GetSessionById(id));
}
BENCHMARK(BM_GetSessionByIdMissing)->Arg(10000);

// For comparison: what a backwards scan costs at the same size.
void BM_BackwardsScanForReference(benchmark::State &state)
{
    std::mt19937 random(1);
    TSessionList list;
    Fill(list, static_cast<int>(state.range(0)), random);
    // Takes the session at index 0, which a scan from the end reaches last: up to 10,000
    // comparisons per iteration at Arg 10000.
    const std::string id = list.GetSession(0).SessionId;
    for (auto _ : state) {
        const TSession *found = nullptr;
        for (int i = list.GetCount() - 1; i >= 0 && !found; --i) {
            if (list.GetSession(i).SessionId == id)
                found = &list.GetSession(i);
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_BackwardsScanForReference)->Arg(10000);

void BM_IsChatsPresent(benchmark::State &state)
{
    std::mt19937 random(1);
    TSessionList list;
    Fill(list, static_cast<int>(state.range(0)), random);
    // Fill gives only the last session a chat.
    for (auto _ : state)
        benchmark::DoNotOptimize(list.IsChatsPresent());
}
BENCHMARK(BM_IsChatsPresent)->Arg(10000);

// The durations change between polls; each round sorts a freshly disordered list.
void BM_Sort(benchmark::State &state)
{
    std::mt19937 random(1);
    TSessionList list;
    Fill(list, static_cast<int>(state.range(0)), random);
    const TSessionSortSettings settings;
    for (auto _ : state) {
        state.PauseTiming();
        // The durations are redrawn with the timer paused, so only the sort below is measured.
        for (int i = 0; i < list.GetCount(); ++i)
            list.GetSession(i).Duration = static_cast<int32_t>(random() % 7200);
        state.ResumeTiming();
        list.Sort(settings);
    }
}
BENCHMARK(BM_Sort)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CountFiltered(benchmark::State &state, const char *mask)
{
    std::mt19937 random(1);
    TSessionList list;
    Fill(list, static_cast<int>(state.range(0)), random);
    for (auto _ : state)
        benchmark::DoNotOptimize(list.CountFiltered(mask));
}
// Counts the sessions that pass the mask. The "*" case is reported in microseconds, the other in
// milliseconds.
BENCHMARK_CAPTURE(BM_CountFiltered, some, "*/p2")->Arg(10000)->Unit(benchmark::kMillisecond);
// The mask in force nearly always: "*" lets every session through.
BENCHMARK_CAPTURE(BM_CountFiltered, everything, "*")->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies main: it parses the benchmark flags and runs every registered case.
BENCHMARK_MAIN();
