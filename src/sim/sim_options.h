// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Command line of guestlens-sim.
#include "sim/sim_protocol.h"

#include <string>
#include <vector>

struct SimOptions
{
    int port = 0;
    std::string login = "demo";
    std::string password = "demo";
    int visitors = 20;
    uint64_t seed = 1;
    double failRate = 0.0;
    std::vector<SimFault> failKinds;
    int delayMs = 15000;
    std::string logPath;
    double speed = 1.0;
    int64_t manualStartMs = -1; // >= 0: a manual clock starting there
    int sessionTimeoutSec = 1800;
    int zlibLevel = 6;
    size_t maxBody = 1 << 20;
    bool help = false;
};

// Parses the arguments (without the program name); false with a message on error.
bool SimParseOptions(const std::vector<std::string> &args, SimOptions &options, std::string &error);
const char *SimUsage();
