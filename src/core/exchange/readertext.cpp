#include "exchange/updatereader_internal.h"

#include "util/codepage.h"
#include "util/utils.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace {

// One pass of the server's URL decoding, in place: "+" becomes a blank, "%" takes the
// next two characters as a hexadecimal byte (nothing for 00 or a bad pair; the three
// characters are consumed either way, also when the text ends sooner). The text never
// grows, so writing behind the read position is safe. Returns false when the pass
// changed nothing, since then further passes change nothing either.
bool DecodePassInPlace(std::string &text)
{
    char *const begin = text.data();
    const char *const end = begin + text.size();
    const char *read = begin;
    while (read != end && *read != '%' && *read != '+')
        ++read;
    if (read == end)
        return false;
    char *write = begin + (read - begin);
    while (read != end) {
        const char c = *read;
        if (c == '+') {
            *write++ = ' ';
            ++read;
        } else if (c == '%') {
            if (end - read > 2) {
                const int hi = HexDigitValue(read[1]);
                const int lo = HexDigitValue(read[2]);
                if (hi >= 0 && lo >= 0 && (hi | lo) != 0)
                    *write++ = static_cast<char>(hi * 16 + lo);
            }
            read += std::min<std::ptrdiff_t>(3, end - read);
        } else {
            *write++ = c;
            ++read;
        }
    }
    text.resize(static_cast<size_t>(write - begin));
    return true;
}

} // namespace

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

void DecodeUrlInto(std::string &out, std::string_view text, int passes)
{
    out.assign(text);
    for (int pass = 0; pass < passes && DecodePassInPlace(out); ++pass) {
    }
}

std::string FastUrlDecode3(std::string_view text)
{
    std::string decoded;
    DecodeUrlInto(decoded, text, 3);
    return decoded;
}

std::string FastUrlDecodeOnce(std::string_view text)
{
    std::string decoded;
    DecodeUrlInto(decoded, text, 1);
    return decoded;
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
