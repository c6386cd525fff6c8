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
// - FirstMerge: the same into an empty list and a fresh profile: every session, page
//   and line is new and saved to the database.
#include "chat/charsetclass.h"
#include "exchange/updatereader.h"
#include "model/sessions.h"
#include "storage/accountstore.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "util/datetime.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Five pages per session; every tenth session chats, with twenty lines.
std::string MakeDocument(int sessions)
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<gls>\n<setstatus>1</setstatus>\n"
                      "<ts>20060307100000</ts>\n<ss>\n";
    char buf[256];
    for (int s = 0; s < sessions; ++s) {
        const std::string id = "a3f9c2" + std::to_string(100000 + s) + "e1b7d4";
        std::snprintf(buf, sizeof buf, "192.168.%d.%d", (s / 250) % 250, s % 250);
        doc += "<sn>" + id + "\n<sid>" + id + "</sid>\n<ip>" + buf +
               "</ip>\n<country>US</country>\n<state>1</state>\n"
               "<ts>20060307094500</ts>\n<visits>" +
               std::to_string(1 + s % 7) +
               "</visits>\n"
               "<firstrefer>http%253A%252F%252Fwww.google.com%252Fsearch%253Fq%253Dlive%252Bchat%2526hl%"
               "253Den</firstrefer>\n"
               "<Sessionrefer>http%253A%252F%252Fwww.example.com%252F</Sessionrefer>\n"
               "<uagent>Mozilla%2F4.0+%28compatible%3B+MSIE+6.0%3B+Windows+NT+5.1%29</uagent>\n<pages>\n";
        for (int p = 0; p < 5; ++p) {
            std::snprintf(buf, sizeof buf,
                          "<page><url>http%%3A%%2F%%2Fwww.example.com%%2Fcatalog%%2Fitem%d.html</url>"
                          "<timeon>%d</timeon><ts>200603070945%02d</ts></page>\n",
                          p, 30 + p, p * 10);
            doc += buf;
        }
        doc += "</pages>\n";
        if (s % 10 == 0) {
            doc += "<chat><ch>win</ch><id>" + std::to_string(5000 + s) +
                   "</id><ut>0</ut><email>visitor%40example.com</email>\n<authors>"
                   "<author><id>0</id><name>Visitor+" +
                   std::to_string(s) +
                   "</name></author>"
                   "<author><id>op</id><name>Operator</name></author></authors>\n<phrases>\n";
            for (int l = 0; l < 20; ++l) {
                std::snprintf(
                    buf, sizeof buf,
                    "<phrase><author>%s</author><ts>200603070950%02d</ts>"
                    "<text>Line+%d+of+the+chat%%2C+with+%%3Cb%%3Esome%%3C%%2Fb%%3E+words</text></phrase>\n",
                    l % 2 ? "op" : "0", l, l);
                doc += buf;
            }
            doc += "</phrases></chat>\n";
        }
        doc += "</sn>\n";
    }
    doc += "</ss>\n</gls>\n";
    return doc;
}

class TQuietEvents : public TReaderEvents
{
public:
    // Open chat windows by session id (a hash set, as the console keeps them).
    std::unordered_set<std::string> forms;
    void AddPopup(const TPopupData &) override {}
    void CloseAllPopups() override {}
    void PlaySound(TSoundKind, const std::string &) override {}
    bool HasChatForm(const TSession &s) override { return forms.count(s.SessionId) > 0; }
    void CreateChatForm(TSession &s, int, const std::string &) override { forms.insert(s.SessionId); }
    void UpdateChatForm(TSession &) override {}
    void SetChatFormNewMessage(TSession &, bool) override {}
    void SetChatFormOffline(const std::string &id, const std::string &, TChatSnapshot) override
    {
        forms.erase(id);
    }
    void FillSessionFields() override {}
    void UpdateSessionsTree() override {}
    void RequestForceUpdate() override {}
    void ClearConnectionInformation() override {}
    void DatabaseError(const std::string &message) override { std::fprintf(stderr, "%s\n", message.c_str()); }
};

// The reader with a fresh session list and a fresh profile (settings, database,
// statistics) in a temporary folder.
struct TWorld
{
    QTemporaryDir dir;
    TSessionList sessions;
    std::unique_ptr<TSettings> settings;
    TSessionDatabase database;
    std::unique_ptr<TStatistic> statistic;
    TCharSetList charSets;
    TManualClock clock{TDateTime::FromParts(2006, 3, 7, 10, 0, 0)};
    TQuietEvents events;
    TConsoleState state;
    std::unique_ptr<TUpdateReader> reader;

    explicit TWorld(bool withDatabase = true)
    {
        settings = MakeSettings(dir.path());
        settings->ShowPopups = settings->NewUserPopup = settings->NewPagePopup = true;
        settings->UserLeftPopup = settings->ChatRequestPopup = true;
        if (withDatabase)
            database.DbOpenDatabase(dir.filePath(QStringLiteral("db/stats.db")));
        statistic = std::make_unique<TStatistic>(dir.filePath(QStringLiteral("stats.ini")), clock);
        reader = std::make_unique<TUpdateReader>(sessions, *settings, database, *statistic, charSets, clock,
                                                 events, state);
    }
    static std::unique_ptr<TSettings> MakeSettings(const QString &folder)
    {
        auto made =
            std::make_unique<TSettings>(folder + QStringLiteral("/config.ini"), "MainSettings",
                                        TAccountStore::OpenFile(folder + QStringLiteral("/account.ini")));
        made->LoadSettings();
        made->SetOperatorLogin("op");
        return made;
    }
};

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
    TWorld world;
    TUpdateParser parser;
    parser.Parse(doc);
    world.reader->ProcessUpdatedTree(parser); // every session is known from here on
    if (world.sessions.GetCount() != n)
        st.SkipWithError("sessions missing");
    for (auto _ : st)
        world.reader->ProcessUpdatedTree(parser);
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
        auto world = std::make_unique<TWorld>();
        st.ResumeTiming();
        world->reader->ProcessUpdatedTree(parser);
        st.PauseTiming();
        if (world->sessions.GetCount() != n)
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
        auto world = std::make_unique<TWorld>(kind == 0);
        st.ResumeTiming();
        world->reader->ProcessUpdatedTree(parser);
        st.PauseTiming();
        if (world->sessions.GetCount() != 1 ||
            world->sessions.GetSession(0).GetChat()->GetPhrasesCount() != lines + 20)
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
