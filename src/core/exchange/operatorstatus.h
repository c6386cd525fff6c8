// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The operator's presence as the console shows it. The server knows three statuses,
// whose numbers (0 offline, 1 online, 2 invisible) are what the poll sends, what the
// server's "setstatus" carries and what the settings file stores. "Connecting..." is
// the console's own: it wants online or invisible but has no confirmed login yet (at
// start, and after three failed polls in a row).
#include <cstdint>
#include <optional>
#include <string>

enum class TOperatorStatus {
    Offline,
    Online,
    Invisible,
    ConnectingOnline,
    ConnectingInvisible,
};

// The status pictures of the operator status.
enum class TStatusGraphic {
    Offline,
    Online,
    Invisible,
};

// The status the operator asked for: Offline, Online or Invisible.
TOperatorStatus WantedStatus(TOperatorStatus status);
bool IsConnecting(TOperatorStatus status);
// Confirmed: online or invisible with a login the server has answered.
inline bool IsConfirmedOnline(TOperatorStatus status)
{
    return status == TOperatorStatus::Online || status == TOperatorStatus::Invisible;
}
// "Connecting..." towards the wanted status of status; offline stays offline.
TOperatorStatus ConnectingTo(TOperatorStatus status);

// The number of the wanted status: 0, 1 or 2.
int StatusCode(TOperatorStatus status);
// A number of the wire or the settings file as a status: 0, 1 and 2 are the three
// statuses, -1 and -2 "Connecting..." towards 1 and 2; any other number has none.
std::optional<TOperatorStatus> StatusFromCode(int64_t code);

// "Offline", "Online", "Invisible" or "Connecting...".
std::string GetStatusCaption(TOperatorStatus status);
// Online and invisible have their pictures; offline and "Connecting..." show offline.
TStatusGraphic GetStatusGraphic(TOperatorStatus status);
