// SPDX-License-Identifier: GPL-3.0-or-later
// What the popups cost over a long day: at ten times the pace of life several hundred
// chat-request popups come and go every few minutes.
//
// - ShowAndClose: a round of 50 chat-request popups made, shown and painted, then all
//   closed and deleted, as the popup manager does it. Counters: heap_per_popup, the
//   heap in use per popup while they are up; kept_after_round, the anonymous memory the
//   process holds (after handing the heap's free pages back) per round beyond what it
//   held after the first rounds: what churn leaves behind.
#include "exchange/readerevents.h"
#include "gui/console/popupmanager.h"
#include "support/manualclock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <string>

namespace {

constexpr int kPopupsPerRound = 50;

double HeapInUse()
{
#if defined(__GLIBC__)
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<double>(heap.uordblks + heap.hblkhd);
#else
    return 0;
#endif
}

// Anonymous memory the process holds once the heap's free pages went back.
double AnonymousResident()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toDouble() * 1024;
    return 0;
}

TPopupData Request(int n)
{
    TPopupData data;
    data.Kind = TPopupKind::ChatRequest;
    data.Heading = "Visitor " + std::to_string(n);
    data.Title = "Chat request";
    data.Line2 = "192.0.2." + std::to_string(n % 250) + " (Germany)";
    data.Line3 = "Hello, I have a question about my order number " + std::to_string(1000 + n);
    data.Number = n;
    data.SessionId = "s" + std::to_string(n);
    return data;
}

void Settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void BM_ShowAndClose(benchmark::State &state)
{
    TManualClock clock;
    TPopupManager popups(clock);
    popups.SetWorkArea([] { return QRect(0, 0, 1920, 1080); });
    int n = 0;
    auto round = [&] {
        for (int i = 0; i < kPopupsPerRound; ++i)
            popups.AddPopup(Request(n++));
        Settle();
        const double up = HeapInUse();
        popups.CloseAllPopups();
        Settle();
        return up;
    };
    // A few rounds first: the style's and the fonts' caches fill once.
    for (int i = 0; i < 5; ++i)
        round();
    const double base = HeapInUse();
    const double heldBefore = AnonymousResident();
    double perPopup = 0;
    for (auto _ : state)
        perPopup = (round() - base) / kPopupsPerRound;
    state.counters["heap_per_popup"] = perPopup;
    state.counters["kept_after_round"] =
        (AnonymousResident() - heldBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ShowAndClose)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
