// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console's state that the update reader reads and writes while it merges a
// document. The owner of the update cycle keeps one and hands it to the reader.
#include "exchange/operatorstatus.h"
#include "util/datetime.h"

#include <cstdint>
#include <optional>
#include <string>

struct TConsoleState
{
    // The server's "setstatus" overwrites it.
    TOperatorStatus OperatorStatus = TOperatorStatus::Offline;
    // Server time of the latest document with a root "ts"; the zero value when unknown.
    TDateTime LastServerTime;
    // Copy of LastServerTime taken when a document is read; the visitors tree advances it
    // between updates.
    TDateTime ServerClock;
    // Seconds between the local clock and the server's, recomputed from every document
    // with a root "ts"; 0 at start, never persisted. The offset argument wherever the
    // local clock meets the server's.
    int32_t ServerTimeOffset = 0;
    // The session whose details the main window shows, by id; none when empty.
    std::optional<std::string> CurrentSessionId;
    // File-name mask over page URLs that selects the sessions shown and announced.
    std::string ActiveFilterMask = "*";

    // Set while a document is being merged.
    bool Processing = false;
    // Events seen while reading the current document; they choose the sound at the end.
    bool ChatRequestMark = false;
    bool NewMessageMark = false;
    bool NewSessionMark = false;
};
