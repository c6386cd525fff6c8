#include "util/largepages.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr size_t kLargePage = size_t(2) << 20;
// Below this a buffer is an ordinary allocation: rounding it up to a large page would
// waste more than it saves.
constexpr size_t kLargeEnough = size_t(1) << 20;

size_t RoundedUp(size_t bytes)
{
    return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

} // namespace

void *AllocateLarge(size_t bytes)
{
    if (bytes < kLargeEnough)
        return ::operator new(bytes);
    const size_t size = RoundedUp(bytes);
    void *memory = ::operator new(size, std::align_val_t(kLargePage));
#ifdef MADV_HUGEPAGE
    // Only advice: without large pages the memory works the same.
    madvise(memory, size, MADV_HUGEPAGE);
#endif
    return memory;
}

void FreeLarge(void *memory, size_t bytes) noexcept
{
    if (!memory)
        return;
    if (bytes < kLargeEnough)
        ::operator delete(memory);
    else
        ::operator delete(memory, std::align_val_t(kLargePage));
}
