// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_options.h"

#include "sim/sim_text.h"

#include <cmath>
#include <cstdlib>

namespace {

// Accepts only text that strtod reads to its very end and that gives a finite number, so "1.5x",
// "inf" and "nan" fail. An empty string fails before strtod is called. `out` is written even when
// the result is false.
bool ParseDouble(const std::string &text, double &out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out);
}

} // namespace

// Returns a string literal, so the pointer stays valid for the whole run and the caller frees
// nothing.
const char *SimUsage()
{
    return "Usage: guestlens-sim [options]\n"
           "A stand-in for the Guestlens service's server, with simulated visitors.\n"
           "Listens on 127.0.0.1 only and prints \"listening on 127.0.0.1:PORT\" first.\n"
           "\n"
           "  --port N              port to listen on; 0 picks a free one (default 0)\n"
           "  --operator LOGIN:PASS the operator account (default demo:demo)\n"
           "  --visitors N          simulated visitors kept on the site (default 20)\n"
           "  --seed N              seed of the run; the same seed gives the same visitors (default 1)\n"
           "  --speed X             visitors act X times faster (default 1)\n"
           "  --manual-clock        the clock stands still until /sim/advance moves it\n"
           "  --start YYYYMMDDhhmmss  the manual clock's first instant (implies --manual-clock)\n"
           "  --fail-rate P         share of polls (0..1) answered with a fault (default 0)\n"
           "  --fail-kinds LIST     faults to choose from, comma-separated: http500, drop, delay,\n"
           "                        notzlib, truncated, notxml, error (default all)\n"
           "  --delay-ms N          how late a delayed reply comes (default 15000)\n"
           "  --session-timeout S   an unused server session expires after S seconds (default 1800)\n"
           "  --zlib-level N        compression level of the replies, 1..9 (default 6)\n"
           "  --max-body BYTES      largest request body accepted (default 1048576)\n"
           "  --log FILE            append every request to FILE, one JSON line each\n"
           "  --help                this text\n"
           "\n"
           "Control pages for tests and demos live under /sim/ on the same port (see README.md).\n";
}

bool SimParseOptions(const std::vector<std::string> &args, SimOptions &o, std::string &error)
{
    // Options are read left to right. A repeated option overwrites the earlier value, and the
    // first error stops parsing with `o` partly filled.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Takes the following argument as this option's value and advances `i` past it, so the
        // loop never reads it again as an option. A missing value is reported with the option's
        // name.
        auto value = [&](std::string &out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        // Bounds are inclusive: for --port, 0 and 65535 pass, while 65536 fails with the range
        // named in the message.
        auto integer = [&](int64_t lo, int64_t hi, int64_t &out) {
            std::string v;
            if (!value(v))
                return false;
            if (!SimParseInt(v, out) || out < lo || out > hi) {
                error = a + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
                return false;
            }
            return true;
        };
        int64_t n = 0;
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--port") {
            if (!integer(0, 65535, n))
                return false;
            o.port = static_cast<int>(n);
        } else if (a == "--operator") {
            if (!value(v))
                return false;
            // Splits at the first colon, so the password may contain colons but the login cannot.
            // An empty login is refused; an empty password ("demo:") is allowed.
            const size_t colon = v.find(':');
            if (colon == std::string::npos || colon == 0) {
                error = "--operator needs LOGIN:PASSWORD";
                return false;
            }
            o.login = v.substr(0, colon);
            o.password = v.substr(colon + 1);
        } else if (a == "--visitors") {
            if (!integer(0, 1000000, n))
                return false;
            o.visitors = static_cast<int>(n);
        } else if (a == "--seed") {
            if (!integer(0, INT64_MAX, n))
                return false;
            // The upper bound keeps the value non-negative, so the cast to unsigned leaves it
            // unchanged.
            o.seed = static_cast<uint64_t>(n);
        } else if (a == "--speed") {
            if (!value(v))
                return false;
            if (!ParseDouble(v, o.speed) || o.speed <= 0 || o.speed > 10000) {
                error = "--speed needs a number above 0";
                return false;
            }
        } else if (a == "--manual-clock") {
            // Sets the default starting instant only when no --start came earlier. A --start given
            // later overwrites it, so in either order the explicit start is kept.
            if (o.manualStartMs < 0)
                SimParseTimestamp("20260101120000", o.manualStartMs);
        } else if (a == "--start") {
            if (!value(v))
                return false;
            if (!SimParseTimestamp(v, o.manualStartMs)) {
                error = "--start needs a time stamp YYYYMMDDhhmmss";
                return false;
            }
        } else if (a == "--fail-rate") {
            if (!value(v))
                return false;
            if (!ParseDouble(v, o.failRate) || o.failRate < 0 || o.failRate > 1) {
                error = "--fail-rate needs a number from 0 to 1";
                return false;
            }
        } else if (a == "--fail-kinds") {
            if (!value(v))
                return false;
            // The list replaces any earlier --fail-kinds list rather than adding to it.
            o.failKinds.clear();
            size_t pos = 0;
            // The `<=` lets the item after the last comma be read. An empty item, as in "",
            // "drop,,delay" or a trailing comma, reaches the lookup and is refused. A kind listed
            // twice is kept twice.
            while (pos <= v.size()) {
                size_t end = v.find(',', pos);
                if (end == std::string::npos)
                    end = v.size();
                SimFault f;
                // "none" is a known name but not a fault to inject, so it is refused here.
                if (!SimFaultFromName(v.substr(pos, end - pos), f) || f == SimFault::None) {
                    error = "--fail-kinds: unknown fault \"" + v.substr(pos, end - pos) + "\"";
                    return false;
                }
                o.failKinds.push_back(f);
                pos = end + 1;
            }
        } else if (a == "--delay-ms") {
            if (!integer(0, 600000, n))
                return false;
            o.delayMs = static_cast<int>(n);
        } else if (a == "--session-timeout") {
            if (!integer(1, 86400 * 30, n))
                return false;
            o.sessionTimeoutSec = static_cast<int>(n);
        } else if (a == "--zlib-level") {
            if (!integer(0, 9, n))
                return false;
            o.zlibLevel = static_cast<int>(n);
        } else if (a == "--max-body") {
            if (!integer(1024, int64_t(1) << 30, n))
                return false;
            o.maxBody = static_cast<size_t>(n);
        } else if (a == "--log") {
            if (!value(o.logPath))
                return false;
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}
