// Buffers on large pages: growing across the size where they move to large pages keeps
// their contents, and small and large buffers are given back the way they were taken.
#include "util/largepages.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(LargePages, BuffersKeepTheirContentsAcrossTheLargeSize)
{
    TLargeVector<uint32_t> numbers;
    TLargeText text;
    for (uint32_t i = 0; i < (3u << 20); ++i) { // 12 MiB of numbers, 3 MiB of text
        numbers.push_back(i * 2654435761u);
        text.push_back(static_cast<char>('a' + i % 26));
    }
    for (uint32_t i = 0; i < numbers.size(); i += 4099)
        ASSERT_EQ(numbers[i], i * 2654435761u) << i;
    EXPECT_EQ(text.substr(0, 5), "abcde");
    EXPECT_EQ(text[(3u << 20) - 1], static_cast<char>('a' + ((3u << 20) - 1) % 26));
    // A large buffer starts on a large page.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(numbers.data()) % (2u << 20), 0u);
    numbers.shrink_to_fit();
    numbers.clear();
    numbers.shrink_to_fit();
    EXPECT_EQ(numbers.capacity(), 0u);
}
