// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The server's clock: the machine's local time (so that the console, on the same
// machine, sees no offset), or a manual clock that stands still until moved, for
// reproducible runs. Both can be moved forward. Times are local milliseconds since
// 1970-01-01 00:00:00 (a naive local time).
#include <atomic>
#include <cstdint>

class SimClock
{
public:
    // A real clock; with `manualStartMs` >= 0 a manual one starting there.
    explicit SimClock(int64_t manualStartMs = -1);
    int64_t Now() const;
    void Advance(int64_t ms) { m_offset += ms; }
    bool IsManual() const { return m_manual; }
    // The machine's local time now.
    static int64_t LocalNowMs();

private:
    bool m_manual;
    int64_t m_start;
    std::atomic<int64_t> m_offset{0};
};
