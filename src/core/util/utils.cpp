// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/utils.h"

#include "util/codepage.h"
#include "util/debuglog.h"
#include "util/safewrite.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <vector>

// ---- Time stamps -------------------------------------------------------------

std::string DateTimeToTimeStamp(TDateTime value, int32_t offset)
{
    // The offset is subtracted here and added back by TimeStampToDateTime, so the two convert in
    // opposite directions.
    const TDateTime::Parts p = value.AddSeconds(-static_cast<int64_t>(offset)).Decode();
    char buffer[40];
    // The precision forces leading zeros, so the result is 14 digits in the order year, month,
    // day, hour, minute, second.
    std::snprintf(buffer, sizeof buffer, "%.4d%.2d%.2d%.2d%.2d%.2d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    return buffer;
}

std::string NowToTimestamp(const TClock &clock, int32_t offset)
{
    return DateTimeToTimeStamp(clock.Now(), offset);
}

std::string NowToTimestamp(int32_t offset)
{
    // Uses a default-constructed TClock; the other overload lets callers supply their own clock.
    return NowToTimestamp(TClock(), offset);
}

namespace {

// The decimal number in text[first, first + length) (1-based first, clipped to the
// text); false when the field is empty or holds anything but digits.
bool TimeStampField(std::string_view text, size_t first, size_t length, int &value)
{
    // first is 1-based; a field starting past the end is missing, while one that runs past the end
    // is clipped to the characters present.
    if (first > text.size())
        return false;
    const std::string_view field = text.substr(first - 1, length);
    if (field.empty())
        return false;
    int v = 0;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

} // namespace

// Reads the YYYYMMDDhhmmss layout; the date and the time of day are checked and applied
// separately, so a bad date still lets the time be added to the default value, and empty text
// gives the default value.
TDateTime TimeStampToDateTime(std::string_view text, int32_t offset)
{
    TDateTime result;
    if (text.empty())
        return result;
    int year = 0, month = 0, day = 0;
    if (TimeStampField(text, 1, 4, year) && TimeStampField(text, 5, 2, month) &&
        TimeStampField(text, 7, 2, day) && TDateTime::IsValidDate(year, month, day))
        result = TDateTime::FromParts(year, month, day).AddSeconds(offset);
    int hour = 0, minute = 0, second = 0, msec = 0;
    // Characters 15 and 16, when present, are milliseconds added as they stand (0 to 99); if they
    // are not digits, only the date is returned.
    if (text.size() >= 16 && !TimeStampField(text, 15, 2, msec))
        return result;
    if (TimeStampField(text, 9, 2, hour) && TimeStampField(text, 11, 2, minute) &&
        TimeStampField(text, 13, 2, second) && TDateTime::IsValidTime(hour, minute, second, msec))
        result = result.AddMilliseconds(((hour * 60 + minute) * 60 + second) * int64_t(1000) + msec);
    return result;
}

int64_t TimestampSecondsDiffrence(TDateTime a, TDateTime b)
{
    // The absolute difference, truncated to whole seconds, so the order of a and b does not
    // matter.
    const int64_t ms = a.Milliseconds() - b.Milliseconds();
    return (ms < 0 ? -ms : ms) / 1000;
}

int32_t CalculateTimeZoneDiffrence(TDateTime localNow, TDateTime serverTime)
{
    // Because the difference is absolute, the result carries no sign of which clock is ahead.
    const int64_t d = TimestampSecondsDiffrence(localNow, serverTime);
    int64_t hours = d / 3600;
    const int64_t rest = d % 3600;
    // Hours are rounded to the nearest hour, a tie going to the even hour, and are used only for
    // the 12-hour limit: 45000 s (12 h 30 min) rounds to 12 and returns 45000, while 45060 s
    // rounds to 13 and returns 0.
    if (rest * 2 > 3600 || (rest * 2 == 3600 && hours % 2 == 1))
        ++hours;
    return hours > 12 ? 0 : static_cast<int32_t>(d);
}

// A month here is 60 days (5,184,000 s); zero months, days or hours are left out, the minutes
// always appear and seconds are dropped: 90061 gives "1 Days 1 Hours 1 Min " with its trailing
// blank.
std::string SecondToTimeExtended(uint32_t s)
{
    std::string text;
    if (const uint32_t months = s / 5'184'000)
        text += std::to_string(months) + " Months ";
    if (const uint32_t days = (s % 5'184'000) / 86'400)
        text += std::to_string(days) + " Days ";
    if (const uint32_t hours = (s % 86'400) / 3'600)
        text += std::to_string(hours) + " Hours ";
    text += std::to_string((s % 3'600) / 60) + " Min ";
    return text;
}

// ---- Regular-expression extraction ----------------------------------------------

namespace {

// Callers use a handful of fixed expressions; we compile each once per thread.
const QRegularExpression &CompiledExpression(const QString &pattern)
{
    // The cache belongs to the thread, so no lock is needed; past 256 patterns it is emptied
    // completely rather than trimmed.
    thread_local QHash<QString, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) {
        if (cache.size() > 256)
            cache.clear();
        it = cache.insert(pattern, QRegularExpression(pattern));
    }
    // The reference is valid only until the next call on this thread, which may clear the cache.
    return *it;
}

} // namespace

std::string FindMatches(std::string_view text, std::string_view expression, int maxCount)
{
    const QRegularExpression &re = CompiledExpression(FromCodePage(expression));
    if (!re.isValid()) {
        if (IsDebugLogOn())
            DebugLogError("FindMatches - invalid expression \"" + std::string(expression) + "\"");
        return {};
    }
    const QString subject = FromCodePage(text);
    QString result;
    // Each match contributes its first capture group, with nothing between matches; the count is
    // checked after appending, so a maxCount of 0 or less still takes the first match.
    int used = 0;
    auto it = re.globalMatch(subject);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += match.captured(1);
        ++used;
        if (used >= maxCount)
            break;
    }
    // The joined captures go back through the code page, the reverse of the FromCodePage
    // conversions of the pattern and the text.
    return ToCodePage(result);
}

std::string FindMatch(std::string_view text, std::string_view expression)
{
    return FindMatches(text, expression, 1);
}

// ---- URL coding ------------------------------------------------------------------

std::string CharToHex(unsigned char byte)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Upper-case digits with the same "%XX" form that UrlEncode writes, e.g. 0x2D gives "%2D".
    return {'%', kHex[byte >> 4], kHex[byte & 15]};
}

std::string UrlEncode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size() * 3);
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Only letters, digits, "." and "_" are kept; a blank becomes "+" and every other byte
        // becomes "%XX", so "a-b c" gives "a%2Db+c".
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '.' ||
            b == '_') {
            result += c;
        } else if (b == ' ') {
            result += '+';
        } else {
            result += '%';
            result += kHex[b >> 4];
            result += kHex[b & 15];
        }
    }
    return result;
}

// Returns -1 for anything that is not a hexadecimal digit, which lets callers test both digits
// with a single comparison.
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

namespace {

// One pass in place: "+" becomes a blank; "%" always consumes the two characters after
// it, and only a value of 1..255 yields a byte. False when the text holds neither "%"
// nor "+" (a further pass would change nothing).
bool UrlDecodePassInPlace(std::string &text)
{
    char *const begin = text.data();
    const char *const end = begin + text.size();
    const char *read = begin;
    // Text before the first "%" or "+" is already in place; writing starts there.
    while (read != end && *read != '%' && *read != '+')
        ++read;
    if (read == end)
        return false;
    // write never gets ahead of read, since every step emits at most one byte per byte consumed,
    // so decoding in place does not overwrite unread input.
    char *write = begin + (read - begin);
    while (read != end) {
        const char c = *read;
        if (c == '+') {
            *write++ = ' ';
            ++read;
        } else if (c == '%') {
            // A "%" needs two characters after it; a shorter tail is dropped, and so is an invalid
            // pair, "%zz", or "%00".
            if (end - read > 2) {
                const int hi = HexDigitValue(read[1]);
                const int lo = HexDigitValue(read[2]);
                if (hi >= 0 && lo >= 0 && (hi | lo) != 0)
                    *write++ = static_cast<char>(hi * 16 + lo);
            }
            // The step is clipped to the end, so a "%" at the very end does not move read past
            // end.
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

void UrlDecodeInto(std::string &out, std::string_view text, int passes)
{
    out.assign(text);
    // Each pass decodes one more level and the loop stops early once a pass finds nothing to do:
    // "%252B" becomes "%2B", then "+", then a blank.
    for (int pass = 0; pass < passes && UrlDecodePassInPlace(out); ++pass) {
    }
}

std::string UrlDecodeOnce(std::string_view text)
{
    std::string decoded;
    UrlDecodeInto(decoded, text, 1);
    return decoded;
}

std::string UrlDecode3(std::string_view text)
{
    std::string decoded;
    UrlDecodeInto(decoded, text, 3);
    return decoded;
}

std::string ReplaceSub(std::string_view text, std::string_view pattern, std::string_view replacement)
{
    // An empty pattern would be found again at the same position forever, so the text is returned
    // unchanged.
    if (pattern.empty())
        return std::string(text);
    std::string result;
    size_t from = 0;
    for (size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, from)) {
        result.append(text.substr(from, at - from));
        result.append(replacement);
        // The search resumes after the replaced occurrence, so matches do not overlap: "aaa" with
        // pattern "aa" replaces once and keeps the last "a".
        from = at + pattern.size();
    }
    result.append(text.substr(from));
    return result;
}

std::string RemoveTrailingSlash(std::string_view text)
{
    // All trailing slashes are removed, so "/" becomes an empty string.
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return std::string(text);
}

// ---- Country names ---------------------------------------------------------------

namespace {

// The table is not ordered by code; SortedCountries provides the sorted copy that the lookups
// need.
constexpr TCountryName kCountries[] = {
    {"US", "United States"},
    {"UK", "United Kingdom"},
    {"AD", "Andorra"},
    {"AE", "United Arab Emirates"},
    {"AF", "Afghanistan"},
    {"AG", "Antigua and Barbuda"},
    {"AI", "Anguilla"},
    {"AL", "Albania"},
    {"AM", "Armenia"},
    {"AN", "Netherlands Antilles"},
    {"AO", "Angola"},
    {"AQ", "Antarctica"},
    {"AR", "Argentina"},
    {"AS", "American Samoa"},
    {"AT", "Austria"},
    {"AU", "Australia"},
    {"AW", "Aruba"},
    {"AZ", "Azerbaijan"},
    {"BA", "Bosnia and Herzegovina"},
    {"BB", "Barbados"},
    {"BD", "Bangladesh"},
    {"BE", "Belgium"},
    {"BF", "Burkina Faso"},
    {"BG", "Bulgaria"},
    {"BH", "Bahrain"},
    {"BI", "Burundi"},
    {"BJ", "Benin"},
    {"BM", "Bermuda"},
    {"BN", "Brunei Darussalam"},
    {"BO", "Bolivia"},
    {"BR", "Brazil"},
    {"BS", "Bahamas"},
    {"BT", "Bhutan"},
    {"BV", "Bouvet Island"},
    {"BW", "Botswana"},
    {"BY", "Belarus"},
    {"BZ", "Belize"},
    {"CA", "Canada"},
    {"CC", "Cocos (Keeling) Islands"},
    {"CF", "Central African Republic"},
    {"CG", "Congo"},
    {"CH", "Switzerland"},
    {"CI", "Cote DIvoire (Ivory Coast)"},
    {"CK", "Cook Islands"},
    {"CL", "Chile"},
    {"CM", "Cameroon"},
    {"CN", "China"},
    {"CO", "Colombia"},
    {"CR", "Costa Rica"},
    {"CS", "Czechoslovakia (former)"},
    {"CU", "Cuba"},
    {"CV", "Cape Verde"},
    {"CX", "Christmas Island"},
    {"CY", "Cyprus"},
    {"CZ", "Czech Republic"},
    {"DE", "Germany"},
    {"DJ", "Djibouti"},
    {"DK", "Denmark"},
    {"DM", "Dominica"},
    {"DO", "Dominican Republic"},
    {"DZ", "Algeria"},
    {"EC", "Ecuador"},
    {"EE", "Estonia"},
    {"EG", "Egypt"},
    {"EH", "Western Sahara"},
    {"ER", "Eritrea"},
    {"ES", "Spain"},
    {"ET", "Ethiopia"},
    {"FI", "Finland"},
    {"FJ", "Fiji"},
    {"FK", "Falkland Islands (Malvinas)"},
    {"FM", "Micronesia"},
    {"FO", "Faroe Islands"},
    {"FR", "France"},
    {"FX", "France, Metropolitan"},
    {"GA", "Gabon"},
    {"GB", "Great Britain (UK)"},
    {"GD", "Grenada"},
    {"GE", "Georgia"},
    {"GF", "French Guiana"},
    {"GH", "Ghana"},
    {"GI", "Gibraltar"},
    {"GL", "Greenland"},
    {"GM", "Gambia"},
    {"GN", "Guinea"},
    {"GP", "Guadeloupe"},
    {"GQ", "Equatorial Guinea"},
    {"GR", "Greece"},
    {"GS", "S. Georgia and S. Sandwich Isls."},
    {"GT", "Guatemala"},
    {"GU", "Guam"},
    {"GW", "Guinea-Bissau"},
    {"GY", "Guyana"},
    {"HK", "Hong Kong"},
    {"HM", "Heard and McDonald Islands"},
    {"HN", "Honduras"},
    {"HR", "Croatia (Hrvatska)"},
    {"HT", "Haiti"},
    {"HU", "Hungary"},
    {"ID", "Indonesia"},
    {"IE", "Ireland"},
    {"IL", "Israel"},
    {"IN", "India"},
    {"IO", "British Indian Ocean Territory"},
    {"IQ", "Iraq"},
    {"IR", "Iran"},
    {"IS", "Iceland"},
    {"IT", "Italy"},
    {"JM", "Jamaica"},
    {"JO", "Jordan"},
    {"JP", "Japan"},
    {"KE", "Kenya"},
    {"KG", "Kyrgyzstan"},
    {"KH", "Cambodia"},
    {"KI", "Kiribati"},
    {"KM", "Comoros"},
    {"KN", "Saint Kitts and Nevis"},
    {"KP", "Korea (North)"},
    {"KR", "Korea (South)"},
    {"KW", "Kuwait"},
    {"KY", "Cayman Islands"},
    {"KZ", "Kazakhstan"},
    {"LA", "Laos"},
    {"LB", "Lebanon"},
    {"LC", "Saint Lucia"},
    {"LI", "Liechtenstein"},
    {"LK", "Sri Lanka"},
    {"LR", "Liberia"},
    {"LS", "Lesotho"},
    {"LT", "Lithuania"},
    {"LU", "Luxembourg"},
    {"LV", "Latvia"},
    {"LY", "Libya"},
    {"MA", "Morocco"},
    {"MC", "Monaco"},
    {"MD", "Moldova"},
    {"MG", "Madagascar"},
    {"MH", "Marshall Islands"},
    {"MK", "Macedonia"},
    {"ML", "Mali"},
    {"MM", "Myanmar"},
    {"MN", "Mongolia"},
    {"MO", "Macau"},
    {"MP", "Northern Mariana Islands"},
    {"MQ", "Martinique"},
    {"MR", "Mauritania"},
    {"MS", "Montserrat"},
    {"MT", "Malta"},
    {"MU", "Mauritius"},
    {"MV", "Maldives"},
    {"MW", "Malawi"},
    {"MX", "Mexico"},
    {"MY", "Malaysia"},
    {"MZ", "Mozambique"},
    {"NA", "Namibia"},
    {"NC", "New Caledonia"},
    {"NE", "Niger"},
    {"NF", "Norfolk Island"},
    {"NG", "Nigeria"},
    {"NI", "Nicaragua"},
    {"NL", "Netherlands"},
    {"NO", "Norway"},
    {"NP", "Nepal"},
    {"NR", "Nauru"},
    {"NT", "Neutral Zone"},
    {"NU", "Niue"},
    {"NZ", "New Zealand (Aotearoa)"},
    {"OM", "Oman"},
    {"PA", "Panama"},
    {"PE", "Peru"},
    {"PF", "French Polynesia"},
    {"PG", "Papua New Guinea"},
    {"PH", "Philippines"},
    {"PK", "Pakistan"},
    {"PL", "Poland"},
    {"PM", "St. Pierre and Miquelon"},
    {"PN", "Pitcairn"},
    {"PR", "Puerto Rico"},
    {"PT", "Portugal"},
    {"PW", "Palau"},
    {"PY", "Paraguay"},
    {"QA", "Qatar"},
    {"RE", "Reunion"},
    {"RO", "Romania"},
    {"RU", "Russian Federation"},
    {"RW", "Rwanda"},
    {"SA", "Saudi Arabia"},
    {"SB", "Solomon Islands"},
    {"SC", "Seychelles"},
    {"SD", "Sudan"},
    {"SE", "Sweden"},
    {"SG", "Singapore"},
    {"SH", "St. Helena"},
    {"SI", "Slovenia"},
    {"SJ", "Svalbard and Jan Mayen Islands"},
    {"SK", "Slovak Republic"},
    {"SL", "Sierra Leone"},
    {"SM", "San Marino"},
    {"SN", "Senegal"},
    {"SO", "Somalia"},
    {"SR", "Suriname"},
    {"ST", "Sao Tome and Principe"},
    {"SU", "USSR (former)"},
    {"SV", "El Salvador"},
    {"SY", "Syria"},
    {"SZ", "Swaziland"},
    {"TC", "Turks and Caicos Islands"},
    {"TD", "Chad"},
    {"TF", "French Southern Territories"},
    {"TG", "Togo"},
    {"TH", "Thailand"},
    {"TJ", "Tajikistan"},
    {"TK", "Tokelau"},
    {"TM", "Turkmenistan"},
    {"TN", "Tunisia"},
    {"TO", "Tonga"},
    {"TP", "East Timor"},
    {"TR", "Turkey"},
    {"TT", "Trinidad and Tobago"},
    {"TV", "Tuvalu"},
    {"TW", "Taiwan"},
    {"TZ", "Tanzania"},
    {"UA", "Ukraine"},
    {"UG", "Uganda"},
    {"UM", "US Minor Outlying Islands"},
    {"UY", "Uruguay"},
    {"UZ", "Uzbekistan"},
    {"VA", "Vatican City State (Holy See)"},
    {"VC", "Saint Vincent and the Grenadines"},
    {"VE", "Venezuela"},
    {"VG", "Virgin Islands (British)"},
    {"VI", "Virgin Islands (U.S.)"},
    {"VN", "Viet Nam"},
    {"VU", "Vanuatu"},
    {"WF", "Wallis and Futuna Islands"},
    {"WS", "Samoa"},
    {"YE", "Yemen"},
    {"YT", "Mayotte"},
    {"YU", "Yugoslavia"},
    {"ZA", "South Africa"},
    {"ZM", "Zambia"},
    {"ZR", "Zaire"},
    {"ZW", "Zimbabwe"},
};

const std::vector<TCountryName> &SortedCountries()
{
    // Built on first use; initialisation of a function-local static is thread-safe in C++, and the
    // vector lives until the program ends, which keeps the span from CountryNameTable valid.
    static const std::vector<TCountryName> sorted = [] {
        std::vector<TCountryName> rows(std::begin(kCountries), std::end(kCountries));
        std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.code < b.code; });
        return rows;
    }();
    return sorted;
}

} // namespace

std::span<const TCountryName> CountryNameTable()
{
    return SortedCountries();
}

std::string GetFullCountryName(std::string_view code)
{
    const auto &rows = SortedCountries();
    // A binary search, valid only because rows is sorted by code with the same comparison; the
    // match is exact and case-sensitive.
    const auto it =
        std::lower_bound(rows.begin(), rows.end(), code,
                         [](const TCountryName &row, std::string_view c) { return row.code < c; });
    if (it != rows.end() && it->code == code)
        return std::string(it->name);
    // An unknown code is returned as it was given.
    return std::string(code);
}

// ---- Byte counts -----------------------------------------------------------------

std::string formatFileSize(int64_t n)
{
    if (n < 1024)
        return std::to_string(n) + " Bytes";
    const bool mega = n >= 1'048'576;
    const int64_t unit = mega ? 1'048'576 : 1024;
    // Rounded up to the next tenth; whole units and the rest apart, so that no product
    // overflows up to the largest count.
    int64_t whole = n / unit;
    // The remainder is rounded up to tenths: 1536 gives 1 and 5, "1.5 KBytes"; 1025 gives "1.1
    // KBytes"; 2047 rounds up to ten tenths, which carries into the whole units.
    int64_t tenth = ((n % unit) * 10 + unit - 1) / unit;
    if (tenth == 10) {
        ++whole;
        tenth = 0;
    }
    std::string text = std::to_string(whole);
    if (tenth != 0)
        text += ToCodePage(QLocale().decimalPoint()) + std::to_string(tenth);
    text += mega ? " MBytes" : " KBytes";
    return text;
}

// ---- Secrets ---------------------------------------------------------------------

std::string MessageLine(std::string_view text, size_t maxLength)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin]))
        ++begin;
    // Only the first line is kept: "  Error: x\r\nmore" gives "Error: x" when maxLength is large
    // enough.
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos)
        end = text.size();
    end = std::min(end, begin + maxLength);
    // Blanks left at the end by the line break or by the length cut are trimmed.
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

void WipeString(std::string &text)
{
    // The writes go through a volatile pointer so the compiler cannot remove them as dead stores,
    // and they cover the whole capacity, including bytes beyond the current size.
    volatile char *p = text.data();
    for (size_t i = 0; i < text.capacity(); ++i)
        p[i] = 0;
    text.clear();
}

// ---- Debug switches and files ----------------------------------------------------

bool IsDebugOn()
{
    // The switch is the presence of a directory named "debug" relative to the current working
    // directory.
    return QFileInfo(QStringLiteral("debug")).isDir();
}

bool IsDebugOnLevel(int level)
{
    // Level 2, for example, is on when the directory "debug/2" exists.
    return QFileInfo(QStringLiteral("debug/") + QString::number(level)).isDir();
}

bool SaveStringToFile(std::string_view text, const QString &fileName)
{
    // Lines end at CR LF, CR or LF; a final line break adds no empty line.
    QByteArray bytes;
    // The extra sixteenth leaves room for the CR bytes added when LF-only lines become CR LF.
    bytes.reserve(static_cast<qsizetype>(text.size() + text.size() / 16 + 2));
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] != '\r' && text[j] != '\n')
            ++j;
        bytes.append(text.data() + i, static_cast<qsizetype>(j - i));
        bytes.append("\r\n");
        // A CR LF pair is one line break; a lone CR or LF is one too, so "a\n\nb" gives "a", an
        // empty line and "b", each ending in CR LF.
        if (j < text.size() && text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n')
            ++j;
        i = j + 1;
    }
    QString reason;
    // The file is replaced as a whole and made readable only by its owner; on failure the
    // exception carries the reason, so the function returns true whenever it returns at all.
    if (!WriteFileAtomically(fileName, bytes, true, &reason))
        throw std::runtime_error("Cannot write file " + fileName.toStdString() + ": " + reason.toStdString());
    return true;
}

QString UniqueFileName(const QString &fileName)
{
    if (!QFileInfo::exists(fileName))
        return fileName;
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot at the very start of the name, right after the last "/", or in a directory part does
    // not count as an extension: "dir/.x" gives "dir/.x-2", while "dir/log.txt" gives
    // "dir/log-2.txt".
    if (dot <= slash + 1)
        dot = fileName.size();
    // Numbering starts at 2 and goes up until a name that does not exist is found.
    for (int n = 2;; ++n) {
        const QString candidate =
            fileName.left(dot) + QLatin1Char('-') + QString::number(n) + fileName.mid(dot);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// ---- Opening addresses -------------------------------------------------------------

namespace {
// g_openUrlMutex guards g_openUrlHandler; an empty handler makes OpenUrl do nothing.
std::mutex g_openUrlMutex;
TOpenUrlHandler g_openUrlHandler;
} // namespace

void SetOpenUrlHandler(TOpenUrlHandler handler)
{
    std::lock_guard lock(g_openUrlMutex);
    g_openUrlHandler = std::move(handler);
}

void OpenUrl(const QString &url)
{
    TOpenUrlHandler handler;
    {
        std::lock_guard lock(g_openUrlMutex);
        // The handler is copied under the lock and called outside it, so a handler that calls
        // SetOpenUrlHandler or OpenUrl does not deadlock.
        handler = g_openUrlHandler;
    }
    if (handler)
        handler(url);
}

void OpenUrl(std::string_view url)
{
    // Converts from the code page and passes the result to the QString overload.
    OpenUrl(FromCodePage(url));
}
