// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A stored Count above this is a damaged file: reading that many numbered keys would
// stall the console, so lists read at most this many items.
inline constexpr int kMaxStoredListCount = 100000;
