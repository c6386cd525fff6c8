// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/updatereader_internal.h"

#include "util/codepage.h"
#include "util/utils.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

// Whether one pass of UrlDecodeOnce turns the text into the expected one; compares as it
// decodes, without writing.
bool DecodesOnceTo(std::string_view text, std::string_view expected)
{
    const char *read = text.data();
    const char *const end = read + text.size();
    const char *want = expected.data();
    const char *const wantEnd = want + expected.size();
    while (read != end) {
        const char c = *read;
        if (c == '+') {
            if (want == wantEnd || *want++ != ' ')
                return false;
            ++read;
        } else if (c == '%') {
            if (end - read > 2) {
                const int hi = HexDigitValue(read[1]);
                const int lo = HexDigitValue(read[2]);
                if (hi >= 0 && lo >= 0 && (hi | lo) != 0 &&
                    (want == wantEnd || *want++ != static_cast<char>(hi * 16 + lo)))
                    return false;
            }
            read += std::min<std::ptrdiff_t>(3, end - read);
        } else {
            if (want == wantEnd || *want++ != c)
                return false;
            ++read;
        }
    }
    return want == wantEnd;
}

bool ReadWholeNumber(std::string_view text, int32_t &value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    int32_t result = 0;
    const char *end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, result, 10);
    if (r.ec != std::errc() || r.ptr != end)
        return false;
    value = result;
    return true;
}

std::string HtmlToPlainText(std::string_view html)
{
    // Most texts are plain words: printable ASCII without markup, entities or runs of
    // white space. Those are their own plain text, and we spare them the HTML parser.
    bool plain = !html.empty() && html.front() != ' ' && html.back() != ' ';
    for (size_t i = 0; plain && i < html.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(html[i]);
        if (c < 0x20 || c > 0x7E || c == '<' || c == '>' || c == '&' || (c == ' ' && html[i + 1] == ' '))
            plain = false;
    }
    if (plain)
        return std::string(html);
    return ToCodePage(GetTextFromHTMLEntities(html));
}
