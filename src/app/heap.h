// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console's heap. It runs all day while popups and chat windows come and go by the
// hundred among blocks that live on (sessions, caches); the C library's allocator kept
// the pages those windows left partly used, and the resident size grew by a fifth over
// ten busy minutes. The console allocates through jemalloc instead, configured here: two
// arenas, and a background thread that hands pages freed for a second back to the
// system.
#include <optional>

// The bytes the program holds in allocated blocks, where the allocator tells.
std::optional<double> HeapBytesInUse();
