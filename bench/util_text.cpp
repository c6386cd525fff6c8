// SPDX-License-Identifier: GPL-3.0-or-later
// Throughput of the text helpers that every update document runs through: the URL
// decoder (three passes per field) and HTML to text (every chat line).
#include "util/utils.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string EncodedField(size_t length)
{
    std::string plain;
    while (plain.size() < length)
        plain += "http://www.example.com/catalog/item.php?id=42&name=\xCF\xF0\xE8\xE2\xE5\xF2 world ";
    // The server encodes texts twice, so the decoder has real work in two passes.
    return UrlEncode(UrlEncode(plain.substr(0, length)));
}

std::string ChatLine(size_t length)
{
    std::string html;
    while (html.size() < length)
        html +=
            "Hello <b>there</b> &amp; welcome!<br />Please see <a href=\"www.example.com/help\">our help</a> "
            "&#1040;&#1041; &nbsp; text   with   blanks. ";
    return html;
}

void BM_UrlDecode3(benchmark::State &state)
{
    const std::string field = EncodedField(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(UrlDecode3(field));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(field.size()));
}
BENCHMARK(BM_UrlDecode3)->Arg(64)->Arg(1024)->Arg(64 * 1024);

void BM_GetTextFromHTMLEntities(benchmark::State &state)
{
    const std::string line = ChatLine(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(GetTextFromHTMLEntities(line));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_GetTextFromHTMLEntities)->Arg(64)->Arg(1024)->Arg(64 * 1024);

void BM_FindMatch(benchmark::State &state)
{
    const std::string referrer = "http://www.google.com/search?hl=en&q=live+support+chat&btnG=Search";
    for (auto _ : state)
        benchmark::DoNotOptimize(FindMatch(referrer, "(?i)FTP|HTTP://([_a-z\\d\\-]+(\\.[_a-z\\d\\-]+)+)"));
}
BENCHMARK(BM_FindMatch);

} // namespace

BENCHMARK_MAIN();
