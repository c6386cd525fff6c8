// SPDX-License-Identifier: GPL-3.0-or-later
// The reader's text helpers give what the shared utilities give, only faster.
#include "exchange/updatereader.h"

#include "util/codepage.h"
#include "util/utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

TEST(ReaderText, PlainTextMatchesTheHtmlConversion)
{
    // The code page is set first because ToCodePage, on the reference side, converts into it. The
    // texts mix entities, markup, blanks, line breaks and non-ASCII bytes.
    SetCodePage("windows-1251");
    const char *texts[] = {
        "Ann",
        "Ann Lee",
        "Tom &amp; Jerry",
        "a  b",
        " lead",
        "trail ",
        "<b>bold</b>",
        "x<br>y",
        "1 < 2",
        "a > b",
        "tab\there",
        "line\nbreak",
        "\xC0\xE1\xE2",
        "mail@example.com",
        "http://x.y/z?q=1",
        "&#1040;",
        "50% off!",
        "\"quoted\" 'text'",
    };
    // The reference result decodes entities with GetTextFromHTMLEntities and then converts to the
    // code page.
    for (const char *text : texts)
        EXPECT_EQ(HtmlToPlainText(text), ToCodePage(GetTextFromHTMLEntities(text))) << text;
}

TEST(ReaderText, WholeNumbers)
{
    struct
    {
        const char *text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},
        {"17", true, 17},
        {"-3", true, -3},
        {"+4", true, 4},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 9},
        {"", false, 9},
        {"1.5", false, 9},
        {"1e3", false, 9},
        {"12a", false, 9},
        {" 1", false, 9},
        {"+", false, 9},
        {"-", false, 9},
        {"0x10", false, 9},
    };
    for (const auto &c : cases) {
        // Seeding with 9 shows that a failed read leaves the output untouched, as every false case
        // expects. The case 2147483648 shows that overflow is refused rather than wrapped.
        int32_t value = 9;
        EXPECT_EQ(ReadWholeNumber(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

} // namespace
