// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/operatorstatus.h"

// Folds each "Connecting..." status into the status it is heading for; the three server statuses
// come back unchanged, so applying it twice changes nothing.
TOperatorStatus WantedStatus(TOperatorStatus status)
{
    switch (status) {
    case TOperatorStatus::ConnectingOnline:
        return TOperatorStatus::Online;
    case TOperatorStatus::ConnectingInvisible:
        return TOperatorStatus::Invisible;
    default:
        return status;
    }
}

bool IsConnecting(TOperatorStatus status)
{
    return status == TOperatorStatus::ConnectingOnline || status == TOperatorStatus::ConnectingInvisible;
}

// Goes through WantedStatus first, so a connecting status maps to itself, and Offline, which has
// no target, stays Offline.
TOperatorStatus ConnectingTo(TOperatorStatus status)
{
    switch (WantedStatus(status)) {
    case TOperatorStatus::Online:
        return TOperatorStatus::ConnectingOnline;
    case TOperatorStatus::Invisible:
        return TOperatorStatus::ConnectingInvisible;
    default:
        return TOperatorStatus::Offline;
    }
}

int StatusCode(TOperatorStatus status)
{
    // Through WantedStatus, ConnectingInvisible gives 2 just like Invisible; the negative codes
    // that StatusFromCode accepts are never produced here.
    switch (WantedStatus(status)) {
    case TOperatorStatus::Online:
        return 1;
    case TOperatorStatus::Invisible:
        return 2;
    default:
        return 0;
    }
}

// Reverses StatusCode for 0 to 2 and also reads -1 and -2 as the two connecting statuses; any
// other number, such as 3 or -3, gives nullopt, which the caller must handle.
std::optional<TOperatorStatus> StatusFromCode(int64_t code)
{
    switch (code) {
    case 0:
        return TOperatorStatus::Offline;
    case 1:
        return TOperatorStatus::Online;
    case 2:
        return TOperatorStatus::Invisible;
    case -1:
        return TOperatorStatus::ConnectingOnline;
    case -2:
        return TOperatorStatus::ConnectingInvisible;
    default:
        return std::nullopt;
    }
}

std::string GetStatusCaption(TOperatorStatus status)
{
    switch (status) {
    case TOperatorStatus::Offline:
        return "Offline";
    case TOperatorStatus::Online:
        return "Online";
    case TOperatorStatus::Invisible:
        return "Invisible";
    default:
        // Both connecting statuses share this caption, so the caption alone does not tell which
        // one is meant.
        return "Connecting...";
    }
}

TStatusGraphic GetStatusGraphic(TOperatorStatus status)
{
    switch (status) {
    case TOperatorStatus::Online:
        return TStatusGraphic::Online;
    case TOperatorStatus::Invisible:
        return TStatusGraphic::Invisible;
    default:
        return TStatusGraphic::Offline;
    }
}
