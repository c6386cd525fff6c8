// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Traffic counters of the poll: what the latest reply weighed and the sums over all
// counted polls. Counters are 32 bits wide and wrap silently: a long-running console
// must never fail a poll because a running total passed 4 GiB.
#include "util/datetime.h"

#include <cstdint>

class TGlsStats
{
public:
    explicit TGlsStats(const TClock &clock) : m_clock(&clock) {}

    // Counts one poll: the body bytes as received, after inflating, and the header
    // weight (header text length + 32).
    void Update(uint32_t received, uint32_t decompressed, uint32_t headers);
    void Clear();
    // Bytes of the latest poll as the traffic statistics count them: body + headers.
    uint32_t GetLastReceived() const { return LastReceived + LastHeaders; }
    void Assign(const TGlsStats &other);

    TDateTime FirstUpdateTime;
    TDateTime LastUpdateTime;
    uint32_t LastReceived = 0;
    uint32_t LastHeaders = 0;
    uint32_t LastDecompressed = 0;
    uint32_t TotalReceived = 0;
    uint32_t TotalHeaders = 0;
    uint32_t TotalDecompressed = 0;
    uint32_t UpdateCount = 0;

private:
    const TClock *m_clock;
};
