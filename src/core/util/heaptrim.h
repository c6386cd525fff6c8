// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Giving the heap's free pages back to the system. Windows that come and go all day
// (popups, chat windows) leave free space between blocks that live on; the C library
// keeps those pages, and the resident size stays at its highest. Where the library
// can (glibc), the free pages inside the heap are handed back.
#include <cstddef>

// Hands the heap's free pages back when it holds at least `minimumFree` bytes free;
// true when it did.
bool ReturnFreeHeapPages(size_t minimumFree);
