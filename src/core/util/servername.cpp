// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/servername.h"

namespace {

// ASCII only and independent of the locale; bytes outside A-Z pass through unchanged.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only text is folded to lower case, so prefix must already be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != prefix[i])
            return false;
    return true;
}

bool IsHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool IsHexOrColon(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

// A host name, an IPv4 address or a bracketed IPv6 address; returns its length in
// text, or 0 when there is none.
size_t HostLength(std::string_view text)
{
    // A bracketed address needs at least two characters between the brackets ("[::1]" has its "]"
    // at 4 and gives length 5; "[1]" gives 0); "." is allowed for an embedded IPv4 part.
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close < 3)
            return 0;
        for (size_t i = 1; i < close; ++i)
            if (!IsHexOrColon(text[i]))
                return 0;
        return close + 1;
    }
    // Stops at the first character not allowed in a host name, so "user@host" yields 4 and
    // CheckRest then refuses the "@".
    size_t n = 0;
    while (n < text.size() && IsHostChar(text[n]))
        ++n;
    return n;
}

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// Returns an empty string when the text after the scheme is acceptable, otherwise the message to
// show; whole is the trimmed name used in messages.
std::string CheckRest(std::string_view rest, std::string_view whole)
{
    const size_t host = HostLength(rest);
    if (host == 0)
        return "The server name " + Quoted(whole) + " does not start with a host name.";
    std::string_view after = rest.substr(host);
    if (!after.empty() && after.front() == ':') {
        size_t digits = 1;
        unsigned long port = 0;
        // The loop stops once port exceeds 65535, so the value cannot overflow: "host:70000" stops
        // at 70000 and is refused, while "host:0080" gives 80 and is accepted; a ":" with no digit
        // leaves digits at 1 and is refused.
        while (digits < after.size() && after[digits] >= '0' && after[digits] <= '9' && port <= 65535)
            port = port * 10 + static_cast<unsigned long>(after[digits++] - '0');
        if (digits == 1 || port == 0 || port > 65535 || (digits < after.size() && after[digits] != '/'))
            return "The port in the server name " + Quoted(whole) + " is not a number from 1 to 65535.";
        after.remove_prefix(digits);
    }
    if (!after.empty() && after.front() != '/')
        return "The server name " + Quoted(whole) +
               " is not of the form host[:port][/path] (a user name, a scheme or a character "
               "that has no place in a host name).";
    // Bytes up to and including the blank, DEL, "?", "#" and "\" are refused; bytes of 0x80 and
    // above pass.
    for (const char c : after) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7F || c == '?' || c == '#' || c == '\\')
            return "The path in the server name " + Quoted(whole) +
                   " holds a blank, a control character, \"?\", \"#\" or \"\\\".";
    }
    return {};
}

} // namespace

TServerAddress CheckServerName(std::string_view serverName)
{
    TServerAddress address;
    std::string_view text = serverName;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '/'))
        text.remove_suffix(1);
    const std::string_view whole = text;
    if (StartsWithNoCase(text, "https://")) {
        address.Tls = true;
        text.remove_prefix(8);
    } else if (StartsWithNoCase(text, "http://")) {
        text.remove_prefix(7);
    } else if (const size_t scheme = text.find("://"); scheme != std::string_view::npos) {
        address.Error = "The server name " + Quoted(whole) + " names the scheme " +
                        Quoted(text.substr(0, scheme)) + "; only http:// and https:// are understood.";
        return address;
    }
    if (text.empty()) {
        address.Error = "No server name is set.";
        return address;
    }
    address.Error = CheckRest(text, whole);
    // HostAndPath stays empty when the name is refused.
    if (address.IsValid())
        address.HostAndPath = std::string(text);
    return address;
}
