// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The engine's way to the server, as the chat commands use it.
#include "exchange/chatsender.h"

class TConsoleEngine;

// Requests made and posted by the engine: its common request settings, its login
// variables as they stand when a request leaves, and its asynchronous post. The engine
// must outlive the channel's users.
TCommandChannel MakeCommandChannel(TConsoleEngine &engine);
