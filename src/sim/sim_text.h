// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small text helpers of the simulator: URL and form coding, HTML and XML escaping,
// MD5 digests, JSON strings and the server's 14-digit time stamps. Texts are byte
// strings; the simulator never interprets their code page.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// Form coding of one value: letters, digits, "." and "_" stay, a blank becomes "+",
// every other byte "%XX" (upper-case hexadecimal). The console undoes it byte for byte.
std::string SimUrlEncode(std::string_view text);
void SimAppendUrlEncoded(std::string &out, std::string_view text);
// SimUrlEncode applied `times` times (the server encodes some fields several times).
std::string SimUrlEncodeTimes(std::string_view text, int times);
// One pass of form decoding: "+" is a blank, "%XX" a byte; a malformed "%" stays as it is.
std::string SimUrlDecode(std::string_view text);

// Variables of an HTML form body or a query string ("a=1&b=2"). A name that occurs
// twice keeps its last value, as PHP does.
using SimFormVars = std::map<std::string, std::string>;
void SimParseFormInto(std::string_view body, SimFormVars &vars);

// "&", "<", ">" and '"' as entities: enough for texts the server sends as HTML.
std::string SimHtmlEscape(std::string_view text);
// The same four entities for XML character data.
void SimAppendXmlEscaped(std::string &out, std::string_view text);

// Lower-case hexadecimal MD5 digest of the bytes.
std::string SimMd5Hex(std::string_view bytes);

// A JSON string literal of a byte text; bytes are read as Latin-1 code points, so any
// byte text (also Windows-1251) survives the trip.
void SimAppendJsonString(std::string &out, std::string_view bytes);
std::string SimJsonString(std::string_view bytes);

// Times: milliseconds since 1970-01-01 00:00:00 of the server's local clock (a naive
// local time, no zone). Time stamps are YYYYMMDDhhmmss.
std::string SimFormatTimestamp(int64_t localMs);
void SimAppendTimestamp(std::string &out, int64_t localMs);
// Parses 14 digits; false for anything else or an impossible date or time.
bool SimParseTimestamp(std::string_view text, int64_t &localMs);

// Whole decimal numbers without fallback: false for an empty text, a sign-only text,
// trailing garbage or an out-of-range value.
bool SimParseInt(std::string_view text, int64_t &value);

// UTF-8 text with Cyrillic letters -> Windows-1251 bytes (letters outside the
// Cyrillic and ASCII ranges become "?"). Used for the simulated Russian visitors.
std::string SimUtf8ToCp1251(std::string_view utf8);
