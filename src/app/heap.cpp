// SPDX-License-Identifier: GPL-3.0-or-later
#include "heap.h"

#include <cstddef>
#include <cstdint>

#if defined(CONVOWICK_JEMALLOC)
#include <jemalloc/jemalloc.h>

// Read by jemalloc as it starts, before main.
extern "C" {
const char *malloc_conf = "narenas:2,background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}

std::optional<double> HeapBytesInUse()
{
    // The statistics are a snapshot taken when the epoch advances.
    uint64_t epoch = 1;
    size_t size = sizeof(epoch);
    mallctl("epoch", &epoch, &size, &epoch, size);
    size_t allocated = 0;
    size = sizeof(allocated);
    if (mallctl("stats.allocated", &allocated, &size, nullptr, 0) != 0)
        return std::nullopt;
    return static_cast<double>(allocated);
}
#else
std::optional<double> HeapBytesInUse()
{
    return std::nullopt;
}
#endif
