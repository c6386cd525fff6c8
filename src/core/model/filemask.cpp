// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/filemask.h"

#include "util/codepage.h"

#include <QByteArray>
#include <QString>

#include <string>

namespace {

// Upper-case byte of every byte in the console's code page. Built again when the code
// page changes (at most once per start in practice).
const std::array<uint8_t, 256> &UpperCaseTable()
{
    // The table is static and filled in place; builtFor records the code page it was filled for.
    static QByteArray builtFor;
    static bool built = false;
    static std::array<uint8_t, 256> table{};
    const QByteArray current = CodePageName();
    if (built && current == builtFor)
        return table;
    // ASCII letters fold by arithmetic. Bytes 128 and up are decoded to one character, upper-cased
    // and encoded back. A byte keeps its own value unless that round trip gives exactly one byte
    // other than '?'.
    for (int b = 0; b < 256; ++b) {
        table[b] = static_cast<uint8_t>(b);
        if (b >= 'a' && b <= 'z') {
            table[b] = static_cast<uint8_t>(b - 'a' + 'A');
        } else if (b >= 128) {
            const QString ch = FromCodePage(std::string(1, static_cast<char>(b)));
            if (ch.size() != 1)
                continue;
            const QString upper = ch.toUpper();
            if (upper == ch || upper.size() != 1)
                continue;
            const std::string back = ToCodePage(upper);
            if (back.size() == 1 && back[0] != '?')
                table[b] = static_cast<uint8_t>(back[0]);
        }
    }
    builtFor = current;
    built = true;
    return table;
}

} // namespace

// m_fold is a std::array copy of the table, so a later rebuild for another code page does not
// change a mask already made.
TFileMask::TFileMask(std::string_view mask) : m_fold(UpperCaseTable())
{
    const auto fold = [this](char c) { return m_fold[static_cast<uint8_t>(c)]; };
    size_t i = 0;
    while (i < mask.size()) {
        const char c = mask[i];
        if (c == '*') {
            // Runs of stars are one star.
            if (m_items.empty() || m_items.back().kind != TKind::Star)
                m_items.push_back({TKind::Star, 0, -1});
            ++i;
        } else if (c == '?') {
            m_items.push_back({TKind::AnyOne, 0, -1});
            ++i;
        } else if (c == '[' && mask.find(']', i + 1) != std::string_view::npos) {
            size_t j = i + 1;
            const bool negated = j < mask.size() && mask[j] == '!';
            if (negated)
                ++j;
            std::bitset<256> set;
            while (mask[j] != ']') {
                const uint8_t low = fold(mask[j]);
                // A "-" right before "]" is a member, not a range. A range whose high end is below
                // its low end adds nothing.
                if (j + 2 < mask.size() && mask[j + 1] == '-' && mask[j + 2] != ']') {
                    const uint8_t high = fold(mask[j + 2]);
                    for (int v = low; v <= high; ++v)
                        set.set(static_cast<size_t>(v));
                    j += 3;
                } else {
                    set.set(low);
                    ++j;
                }
            }
            // flip inverts all 256 bits, so "[!a]" also takes every non-letter byte.
            if (negated)
                set.flip();
            m_sets.push_back(set);
            m_items.push_back({TKind::Set, 0, static_cast<int>(m_sets.size() - 1)});
            i = j + 1;
        } else {
            // Also an unclosed "[": it stands for itself.
            m_items.push_back({TKind::Literal, fold(c), -1});
            ++i;
        }
    }
    // Runs of stars were merged above, so "**" also gives a single Star item here.
    m_matchesEverything = m_items.size() == 1 && m_items[0].kind == TKind::Star;
}

bool TFileMask::ItemMatches(const TItem &item, uint8_t folded) const
{
    switch (item.kind) {
    case TKind::Literal:
        return item.literal == folded;
    case TKind::AnyOne:
        return true;
    case TKind::Set:
        return m_sets[static_cast<size_t>(item.set)].test(folded);
    case TKind::Star:
        break;
    }
    return false;
}

bool TFileMask::Matches(std::string_view text) const
{
    // Example "*.txt" on "a.b.txt": the star first takes nothing. At "a" the '.' item fails, so
    // the star takes "a" and '.' matches. Then 'T' fails at "b", so the star grows to "a.b" and
    // ".txt" matches.
    if (m_matchesEverything)
        return true;
    // Greedy matching that returns to the last star on a mismatch: each star only ever
    // moves forwards, so the work is at most text length times mask length.
    size_t t = 0, m = 0;
    size_t starItem = std::string_view::npos, starText = 0;
    while (t < text.size()) {
        if (m < m_items.size() && m_items[m].kind == TKind::Star) {
            starItem = m++;
            starText = t;
        } else if (m < m_items.size() && ItemMatches(m_items[m], m_fold[static_cast<uint8_t>(text[t])])) {
            ++m;
            ++t;
        } else if (starItem != std::string_view::npos) {
            m = starItem + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // Only trailing stars may remain unmatched; an empty text therefore matches "" or "*".
    while (m < m_items.size() && m_items[m].kind == TKind::Star)
        ++m;
    return m == m_items.size();
}

bool MatchesMask(std::string_view text, std::string_view mask)
{
    // Builds the mask anew on each call, so callers testing many texts keep a TFileMask instead.
    return TFileMask(mask).Matches(text);
}
