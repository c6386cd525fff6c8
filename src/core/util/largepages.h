#pragma once
// Memory for large buffers that are read from end to end on every poll (a reply and its
// tree, the sessions). Such buffers are placed on 2 MiB boundaries and the kernel is
// asked to back them with large pages where it can (transparent huge pages on Linux):
// one address translation then covers 2 MiB instead of 4 KiB, which spares a poll over
// many sessions a translation miss every few kilobytes. Small requests are ordinary
// allocations.
#include <cstddef>
#include <new>
#include <string>
#include <vector>

void *AllocateLarge(size_t bytes);
// Frees what AllocateLarge gave for the same number of bytes.
void FreeLarge(void *memory, size_t bytes) noexcept;

// A standard allocator over AllocateLarge/FreeLarge.
template <class T> struct TLargePageAllocator
{
    using value_type = T;
    TLargePageAllocator() noexcept = default;
    template <class U> TLargePageAllocator(const TLargePageAllocator<U> &) noexcept {}
    T *allocate(size_t count)
    {
        if (count > static_cast<size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T *>(AllocateLarge(count * sizeof(T)));
    }
    void deallocate(T *memory, size_t count) noexcept { FreeLarge(memory, count * sizeof(T)); }
    template <class U> bool operator==(const TLargePageAllocator<U> &) const noexcept { return true; }
};

using TLargeText = std::basic_string<char, std::char_traits<char>, TLargePageAllocator<char>>;
template <class T> using TLargeVector = std::vector<T, TLargePageAllocator<T>>;
