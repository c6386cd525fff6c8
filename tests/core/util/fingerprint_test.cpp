// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/fingerprint.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

uint64_t PrintOf(const std::vector<std::string> &texts)
{
    TFingerprint print;
    for (const std::string &text : texts)
        print.Add(text);
    return print.Value();
}

} // namespace

TEST(Fingerprint, SameInputSamePrintAnyChangeAnotherOne)
{
    // Every length around the word boundaries (0..17, and around the 16 and 32 byte
    // steps of longer texts), each byte changed in turn: all prints differ from each
    // other, and the same text gives the same print again (also from a copy elsewhere in
    // memory).
    std::set<uint64_t> seen;
    int count = 0;
    for (size_t length = 0; length <= 100; ++length) {
        if (length > 17 && length != 32 && length != 33 && length != 40 && length != 64 && length != 65 &&
            length != 100)
            continue;
        std::string text(length, 'a');
        for (size_t i = 0; i < length; ++i)
            text[i] = static_cast<char>('a' + i % 26);
        const std::string copy = "xx" + text;
        EXPECT_EQ(FingerprintOf(text), FingerprintOf(std::string_view(copy).substr(2))) << length;
        seen.insert(FingerprintOf(text));
        ++count;
        for (size_t i = 0; i < length; ++i) {
            std::string changed = text;
            changed[i] = '\0';
            seen.insert(FingerprintOf(changed));
            ++count;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(count));
    EXPECT_NE(FingerprintOf(std::string(8, '\0')), FingerprintOf(std::string(7, '\0')));
    EXPECT_NE(FingerprintOf(std::string(16, '\0')), FingerprintOf(std::string(9, '\0')));
}

TEST(Fingerprint, SequencesKeepTheirBoundariesAndOrder)
{
    const std::vector<std::vector<std::string>> sequences = {
        {},
        {""},
        {"", ""},
        {"ab", "c"},
        {"a", "bc"},
        {"abc"},
        {"c", "ab"},
        {"0123456789abcdef", "g"},
        {"0123456789abcdefg"},
        {"0123456789abcdef", "", "g"},
    };
    std::set<uint64_t> prints;
    for (const auto &sequence : sequences)
        prints.insert(PrintOf(sequence));
    EXPECT_EQ(prints.size(), sequences.size());

    // Numbers and pairs of numbers: order and grouping count.
    std::set<uint64_t> numbers;
    for (auto add : {+[](TFingerprint &p) { p.Add(uint64_t{1}), p.Add(uint64_t{2}); },
                     +[](TFingerprint &p) { p.Add(uint64_t{2}), p.Add(uint64_t{1}); },
                     +[](TFingerprint &p) { p.Add(uint64_t{1}, uint64_t{2}); },
                     +[](TFingerprint &p) { p.Add(uint64_t{2}, uint64_t{1}); },
                     +[](TFingerprint &p) { p.Add(uint64_t{3}); },
                     +[](TFingerprint &p) { p.Add(std::string_view("\x03", 1)); },
                     +[](TFingerprint &p) { p.Add(uint64_t{0}); }, +[](TFingerprint &) {}}) {
        TFingerprint print;
        add(print);
        numbers.insert(print.Value());
    }
    EXPECT_EQ(numbers.size(), 8u);
}
