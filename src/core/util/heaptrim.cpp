// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/heaptrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool ReturnFreeHeapPages(size_t minimumFree)
{
#if defined(__GLIBC__)
    // mallinfo2's fordblks counts the free bytes held inside the heap; below minimumFree nothing
    // is trimmed and false is returned.
    if (mallinfo2().fordblks < minimumFree)
        return false;
    malloc_trim(0);
    return true;
#else
    (void)minimumFree;
    return false;
#endif
}
