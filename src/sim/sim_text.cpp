// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_text.h"

#include "util/datetime.h"
#include "util/md5.h"
#include "util/utils.h"

#include <charconv>

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (exact for any year).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so the leap day falls at the end of the year. Traced for
    // 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 + 135080 -
    // 719468 = 0.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years, so year -1 falls in era
    // -1.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

} // namespace

void SimAppendUrlEncoded(std::string &out, std::string_view text)
{
    out += UrlEncode(text);
}

std::string SimUrlEncode(std::string_view text)
{
    return UrlEncode(text);
}

std::string SimUrlEncodeTimes(std::string_view text, int times)
{
    std::string out(text);
    // Each pass encodes the output of the previous pass, so the '%' signs one pass adds are
    // encoded again by the next. With times 0 the text comes back unchanged.
    for (int i = 0; i < times; ++i)
        out = SimUrlEncode(out);
    return out;
}

std::string SimUrlDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // '+' stands for a space, as in form encoding. A '%' not followed by two hex digits is
        // kept as it stands, so "%zz" stays "%zz", while "%41" becomes "A".
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
                   HexDigitValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void SimParseFormInto(std::string_view body, SimFormVars &vars)
{
    size_t pos = 0;
    // The test uses <= so that the text after the last '&' is read as a pair too. Empty pairs, as
    // in "a=1&&b", are skipped, and "a=1&b" gives a="1" and b="". A pair with no name is dropped,
    // and a repeated name keeps its last value.
    while (pos <= body.size()) {
        size_t end = body.find('&', pos);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view pair = body.substr(pos, end - pos);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            const std::string name = SimUrlDecode(pair.substr(0, eq));
            const std::string value =
                eq == std::string_view::npos ? std::string() : SimUrlDecode(pair.substr(eq + 1));
            if (!name.empty())
                vars[name] = value;
        }
        pos = end + 1;
    }
}

std::string SimHtmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    SimAppendXmlEscaped(out, text);
    return out;
}

void SimAppendXmlEscaped(std::string &out, std::string_view text)
{
    // Only these four characters are escaped; an apostrophe passes unchanged.
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out.push_back(c);
        }
    }
}

std::string SimMd5Hex(std::string_view bytes)
{
    return MD5DigestToStr(MD5String(bytes));
}

void SimAppendJsonString(std::string &out, std::string_view bytes)
{
    out.push_back('"');
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Latin-1 code point as UTF-8.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    out.push_back('"');
}

std::string SimJsonString(std::string_view bytes)
{
    std::string out;
    SimAppendJsonString(out, bytes);
    return out;
}

void SimAppendTimestamp(std::string &out, int64_t localMs)
{
    // The console's date-time value counts from 1899-12-30, 25569 days before 1970-01-01.
    constexpr int64_t kUnixEpochMs = int64_t(25569) * 86400 * 1000;
    out += DateTimeToTimeStamp(TDateTime::FromMilliseconds(localMs + kUnixEpochMs), 0);
}

std::string SimFormatTimestamp(int64_t localMs)
{
    std::string out;
    out.reserve(14);
    SimAppendTimestamp(out, localMs);
    return out;
}

bool SimParseTimestamp(std::string_view text, int64_t &localMs)
{
    // Only exactly fourteen digits in the order year, month, day, hour, minute, second are
    // accepted. Signs, spaces and separators are refused.
    if (text.size() != 14)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    auto num = [&](size_t pos, size_t len) {
        int v = 0;
        for (size_t i = pos; i < pos + len; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    const int y = num(0, 4), mo = num(4, 2), d = num(6, 2), h = num(8, 2), mi = num(10, 2), s = num(12, 2);
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59)
        return false;
    // The Gregorian rule applies, so February of a year divisible by 100 but not by 400 has 28
    // days.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[mo - 1] + (mo == 2 && leap ? 1 : 0))
        return false;
    // The fields are read as they stand, without any time-zone shift. Midnight of 1970-01-01 gives
    // 0.
    localMs = (DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
               mi * 60 + s) *
              1000;
    return true;
}

bool SimParseInt(std::string_view text, int64_t &value)
{
    if (text.empty())
        return false;
    const char *begin = text.data();
    const char *end = text.data() + text.size();
    // from_chars does not accept a leading '+', so one '+' is skipped here. The begin != end check
    // then refuses a lone "+".
    if (*begin == '+')
        ++begin;
    const auto result = std::from_chars(begin, end, value);
    // All of the text must be consumed, so "12x" and " 12" fail. A value outside the int64 range
    // sets ec and fails too.
    return result.ec == std::errc() && result.ptr == end && begin != end;
}

std::string SimUtf8ToCp1251(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    // Only the Cyrillic letters U+0410 to U+044F map by offset (U+0410 gives 0xC0, U+044F gives
    // 0xFF), plus U+0401 and U+0451. Every other non-ASCII code point becomes '?'.
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // A byte that does not start a two- or three-byte sequence, or starts one cut short by the
        // end of the text, keeps cp 0 and len 1 and so becomes one '?'. A four-byte sequence
        // therefore yields four of them.
        unsigned cp = 0;
        size_t len = 1;
        if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            len = 3;
        }
        i += len;
        if (cp >= 0x410 && cp <= 0x44F)
            out.push_back(static_cast<char>(0xC0 + (cp - 0x410)));
        else if (cp == 0x401)
            out.push_back(static_cast<char>(0xA8));
        else if (cp == 0x451)
            out.push_back(static_cast<char>(0xB8));
        else
            out.push_back('?');
    }
    return out;
}
