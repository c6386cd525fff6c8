// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/TextToHTML.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Builds a string from raw byte values, with each int truncated to one char.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Drives the object interface: set TextToEncode, call Encode, then read HTMLCode.
std::string EncodeWithComponent(const std::string &text)
{
    TTextToHTML encoder;
    encoder.TextToEncode = text;
    encoder.Encode();
    return encoder.HTMLCode();
}

} // namespace

TEST(TextToHTML, EncodesLines)
{
    struct Case
    {
        std::string input;
        std::string expected;
    };
    // Each case is checked through both the object and the static EncodeText, so the two paths
    // must agree. Cyrillic bytes 192 to 255 map to 1040 + (byte − 192); for example 207 becomes
    // &#1055;. Spaces become &nbsp;, and bytes 1 to 31 become numeric references, while byte 0
    // passes through.
    const Case cases[] = {
        {"a-b", "a&ndash;b"},
        {"x < y & z", "x&nbsp;&lt;&nbsp;y&nbsp;&amp;&nbsp;z"},
        {Bytes({207, 240, 232, 226, 229, 242}), "&#1055;&#1088;&#1080;&#1074;&#1077;&#1090;"},
        {Bytes({200, 201, 232, 233}), "&#1048;&#1049;&#1080;&#1081;"},
        {Bytes({192, 255, 168, 184}), "&#1040;&#1103;&#1025;&#1105;"},
        {Bytes({151, 33}), Bytes({151, 33})},
        {Bytes({34, 132, 147, 148}), "&quot;&quot;&quot;&quot;"},
        {Bytes({150, 160, 124, 62}), "&mdash;&nbsp;&brvbar;&gt;"},
        {Bytes({153, 164, 167, 169, 171, 172, 173, 174, 176, 177, 182, 183, 187}),
         "&trade;&curren;&sect;&copy;&laquo;&not;&shy;&reg;&deg;&plusmn;&para;&middot;&raquo;"},
        {"a\tb", "a&#9;b"},
        {Bytes({1, 31}), "&#1;&#31;"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EncodeWithComponent(c.input), c.expected) << c.input;
        EXPECT_EQ(TTextToHTML::EncodeText(c.input), c.expected) << c.input;
    }
}

TEST(TextToHTML, PassesExactlyTheUnlistedBytesThrough)
{
    // These are the bytes that must come out unchanged. Every other byte value must become one
    // "&...;" entity.
    std::set<int> passed = {0, 33, 61, 149, 151, 152, 165, 166, 170, 175, 185, 186};
    const std::pair<int, int> ranges[] = {{35, 37},   {39, 44},   {46, 59},   {63, 123},  {125, 131},
                                          {133, 146}, {154, 159}, {161, 163}, {178, 181}, {188, 191}};
    for (auto [from, to] : ranges) {
        for (int b = from; b <= to; ++b)
            passed.insert(b);
    }
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, static_cast<char>(b));
        const std::string out = TTextToHTML::EncodeText(in);
        if (passed.count(b))
            EXPECT_EQ(out, in) << "byte " << b;
        else
            EXPECT_TRUE(out.size() > 1 && out.front() == '&' && out.back() == ';')
                << "byte " << b << ": " << out;
    }
}

// Running Encode twice gives "abc" and not "abcabc", so each call resets the output before it
// writes.
TEST(TextToHTML, EveryEncodeStartsFromEmptyOutput)
{
    TTextToHTML encoder;
    encoder.TextToEncode = "abc";
    encoder.Encode();
    encoder.Encode();
    EXPECT_EQ(encoder.HTMLCode(), "abc");
    encoder.TextToEncode.clear();
    encoder.Encode();
    EXPECT_EQ(encoder.HTMLCode(), "");
}
