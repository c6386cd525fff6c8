// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared helpers of the console: time stamps, HTML to text, regular-expression
// extraction, URL coding, country names, byte counts, debug switches and small
// text helpers. Texts are byte strings in the console's code page unless a
// function says otherwise.
#include "util/datetime.h"
#include "util/decompress.h" // DecompressStream, TMemoryStream

#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// ---- Time stamps -------------------------------------------------------------
// A time stamp is the 14-digit text YYYYMMDDhhmmss in the server's clock. Offsets are
// whole seconds; 0 means no conversion.

// value - offset seconds, as 14 digits; milliseconds are dropped, never rounded.
std::string DateTimeToTimeStamp(TDateTime value, int32_t offset);
// DateTimeToTimeStamp(clock.Now(), offset).
std::string NowToTimestamp(const TClock &clock, int32_t offset);
// Same, on the local system clock.
std::string NowToTimestamp(int32_t offset);
// Reads a time stamp in two independent halves (date, then time of day); a half that
// is not a number or not a valid date/time is skipped. The offset is added to a valid
// date half only. Digits 15-16, when present, are milliseconds.
TDateTime TimeStampToDateTime(std::string_view text, int32_t offset);
// |a - b| in whole seconds, fraction dropped.
int64_t TimestampSecondsDiffrence(TDateTime a, TDateTime b);
// The distance between the local clock and the server's, in seconds; 0 when it rounds
// (half to even) to more than 12 hours.
int32_t CalculateTimeZoneDiffrence(TDateTime localNow, TDateTime serverTime);
// "1 Days 2 Hours 3 Min " style duration text (a month is 60 days).
std::string SecondToTimeExtended(uint32_t seconds);

// ---- Text extraction ---------------------------------------------------------
// Plain text of an HTML fragment (byte text in the code page): entities resolved,
// tags dropped, white space collapsed, line breaks and paragraphs kept, list items
// as "* ", links followed by their target.
QString GetTextFromHTMLEntities(std::string_view html);
// Concatenates capture group 1 of up to maxCount successive matches (the first match
// is always used when there is one). An invalid expression gives the empty text.
std::string FindMatches(std::string_view text, std::string_view expression, int maxCount);
std::string FindMatch(std::string_view text, std::string_view expression);

// ---- URL and text helpers ----------------------------------------------------
// "." "_" digits and ASCII letters stay, blank becomes "+", every other byte "%XX".
std::string UrlEncode(std::string_view text);
// "%" and the two upper-case hexadecimal digits of the byte.
std::string CharToHex(unsigned char byte);
// Three passes of the single-pass decoder: "+" -> blank, "%XX" -> byte (none for 00 or
// a bad pair; the three characters are consumed either way).
std::string UrlDecode3(std::string_view text);
// One pass of that decoder.
std::string UrlDecodeOnce(std::string_view text);
// The same into a text that keeps its memory, the given number of passes, each in
// place (the reader decodes every address and text of every document). Passes stop
// early once a pass finds nothing to decode.
void UrlDecodeInto(std::string &out, std::string_view text, int passes);
// The value of a hexadecimal digit of either case, or -1.
int HexDigitValue(char c);
// Replaces every non-overlapping occurrence of pattern, left to right; an empty
// pattern replaces nothing.
std::string ReplaceSub(std::string_view text, std::string_view pattern, std::string_view replacement);
inline std::string IfThen(bool flag, std::string_view a, std::string_view b)
{
    return std::string(flag ? a : b);
}
inline std::string IfThen(bool flag, const char *a, const char *b)
{
    return std::string(flag ? a : b);
}
inline QString IfThen(bool flag, const QString &a, const QString &b)
{
    return flag ? a : b;
}
// Removes every "/" at the end.
std::string RemoveTrailingSlash(std::string_view text);
// The longest text of a server the console shows as a message (status bar, tooltip).
inline constexpr size_t kMaxMessageLength = 512;
// A server's text as one message: its first line that is not blank, without blanks at
// either end, cut to at most maxLength bytes. A server may send megabytes where a line is
// expected; only this much of it ever reaches a window.
std::string MessageLine(std::string_view text, size_t maxLength = kMaxMessageLength);
// Overwrites the text's bytes with zeros (in a way the compiler keeps) and empties it:
// for copies of passwords before their memory is given back.
void WipeString(std::string &text);

// The country name of a two-letter code (exact, case-sensitive); an unknown code is
// its own name.
std::string GetFullCountryName(std::string_view code);
struct TCountryName
{
    std::string_view code;
    std::string_view name;
};
// The whole country table, sorted by code.
std::span<const TCountryName> CountryNameTable();

// "512 Bytes", "1.5 KBytes", "2 MBytes": rounded up to the next tenth, with the
// locale's decimal separator.
std::string formatFileSize(int64_t bytes);

// ---- Debug switches and files --------------------------------------------------
// True while a folder "debug" exists in the working folder (tested at every call).
bool IsDebugOn();
// True while the folder "debug/<level>" exists.
bool IsDebugOnLevel(int level);
// Writes the text's lines, each ended by CR LF, replacing the file. Throws
// std::runtime_error when the file cannot be written; otherwise returns true.
// The file is private to its owner (0600).
bool SaveStringToFile(std::string_view text, const QString &fileName);
// The name itself when no such file exists, else the first free one of the same name
// with "-2", "-3" ... before its extension: dumps made within one second (their names
// hold the time stamp) must not replace one another.
QString UniqueFileName(const QString &fileName);

// ---- Opening addresses ---------------------------------------------------------
// The core has no desktop services: the window layer installs the handler that opens
// a web or "mailto:" address or a document in the user's default program. Without a
// handler OpenUrl does nothing; no failure is reported either way.
using TOpenUrlHandler = std::function<void(const QString &url)>;
void SetOpenUrlHandler(TOpenUrlHandler handler);
void OpenUrl(const QString &url);
void OpenUrl(std::string_view url);
inline void OpenUrl(const char *url)
{
    OpenUrl(std::string_view(url));
}
