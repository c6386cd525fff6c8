// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_clock.h"

#include <chrono>
#include <ctime>

// A negative start selects the real clock, and m_start is then never read.
SimClock::SimClock(int64_t manualStartMs) : m_manual(manualStartMs >= 0), m_start(manualStartMs) {}

int64_t SimClock::Now() const
{
    // The offset is added in both modes, so Advance moves a real clock ahead as well.
    return (m_manual ? m_start : LocalNowMs()) + m_offset.load();
}

int64_t SimClock::LocalNowMs()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const int64_t utcMs = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    const time_t secs = static_cast<time_t>(utcMs / 1000);
    struct tm local
    {
    };
    localtime_r(&secs, &local);
    // tm_gmtoff is seconds east of UTC, so at UTC+2 this adds 7,200,000 ms.
    return utcMs + static_cast<int64_t>(local.tm_gmtoff) * 1000;
}
