// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/glsStats.h"

// The first counted poll, while UpdateCount is zero, empties every counter and stamps
// FirstUpdateTime. This happens on a fresh object, after Clear, or once UpdateCount itself wraps
// to zero.
void TGlsStats::Update(uint32_t received, uint32_t decompressed, uint32_t headers)
{
    const TDateTime now = m_clock->Now();
    if (UpdateCount == 0) {
        Clear();
        FirstUpdateTime = now;
    }
    LastReceived = received;
    LastHeaders = headers;
    LastDecompressed = decompressed;
    // Unsigned arithmetic: the totals wrap at 2^32 instead of failing the poll.
    TotalReceived += received;
    TotalHeaders += headers;
    TotalDecompressed += decompressed;
    LastUpdateTime = now;
    UpdateCount += 1;
}

void TGlsStats::Clear()
{
    FirstUpdateTime = {};
    LastUpdateTime = {};
    LastReceived = LastHeaders = LastDecompressed = 0;
    TotalReceived = TotalHeaders = TotalDecompressed = 0;
    UpdateCount = 0;
}

void TGlsStats::Assign(const TGlsStats &other)
{
    // Every counter comes from other, but this object keeps its own clock, so later updates read
    // the time it was built with.
    const TClock *clock = m_clock;
    *this = other;
    m_clock = clock;
}
