// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A clock for tests: stands still until moved.
#include "util/datetime.h"

#include <cstdint>

class TManualClock : public TClock
{
public:
    explicit TManualClock(TDateTime now = {}) : m_now(now) {}
    TDateTime Now() const override { return m_now; }
    void Set(TDateTime now) { m_now = now; }
    void AdvanceSeconds(int64_t s) { m_now = m_now.AddSeconds(s); }
    void AdvanceMilliseconds(int64_t ms) { m_now = m_now.AddMilliseconds(ms); }

private:
    TDateTime m_now;
};
