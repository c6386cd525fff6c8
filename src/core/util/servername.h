// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The service's address as the operator writes it: host[:port][/path], optionally
// after "http://" (dropped: it is the default) or "https://" (the requests then go over
// TLS, with the server's certificate checked). Anything else (another scheme, a user
// name before "@", blanks, a query or fragment, a port that is no port) is refused
// with a message that says why, so that the login never goes to a host the operator
// did not mean.
#include <string>
#include <string_view>

struct TServerAddress
{
    bool Tls = false;        // "https://" was given
    std::string HostAndPath; // host[:port][/path], without a trailing "/"
    std::string Error;       // why the name was refused; empty when it is valid

    bool IsValid() const { return Error.empty(); }
    // "http://" or "https://" followed by HostAndPath; pages are appended to it.
    std::string BaseUrl() const { return (Tls ? "https://" : "http://") + HostAndPath; }
    // The name as the account store keeps it: the scheme only when it is https.
    std::string StoredForm() const { return Tls ? "https://" + HostAndPath : HostAndPath; }
};

// Checks and normalises a server name (blanks around it and a trailing "/" are
// dropped). An empty name is refused too; callers that allow "not set yet" test for
// the empty name first.
TServerAddress CheckServerName(std::string_view serverName);
