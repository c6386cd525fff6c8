// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File-name mask matching over byte texts: "*" matches any run of characters
// (including "/"), "?" one character, "[a-cx]" one character of the set, "[!a-c]" one
// character outside it. The whole text must match; letter case is ignored (also for
// the letters of the console's code page).
//
// A mask we cannot read, one with a "[" that is never closed, does not fail: that "["
// stands for itself and the rest of the mask is read as usual, so "*[abc" matches a
// text ending in "[abc". An operator's filter then still selects what it literally says.
#include <array>
#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

class TFileMask
{
public:
    explicit TFileMask(std::string_view mask);

    bool Matches(std::string_view text) const;
    // True when every text matches (the mask is made of "*" only).
    bool MatchesEverything() const { return m_matchesEverything; }

private:
    enum class TKind : uint8_t { Literal, AnyOne, Set, Star };
    struct TItem
    {
        TKind kind;
        uint8_t literal; // folded byte of a Literal
        int set;         // index into m_sets for a Set
    };

    bool ItemMatches(const TItem &item, uint8_t folded) const;

    std::array<uint8_t, 256> m_fold;
    std::vector<TItem> m_items;
    std::vector<std::bitset<256>> m_sets;
    bool m_matchesEverything = false;
};

// TFileMask(mask).Matches(text).
bool MatchesMask(std::string_view text, std::string_view mask);
