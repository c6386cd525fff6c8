// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What simulated visitors look like and say: countries, addresses, browsers, referrers
// (search engines with their search words), pages of the demo shop, names, questions
// and chat lines (some with HTML entities, some in Windows-1251).
#include "sim/sim_random.h"

#include <string>

struct SimPersona
{
    std::string country;
    std::string ip;
    std::string userAgent;
    std::string firstRefer;
    std::string sessionRefer;
    int visits = 1;
    std::string name;
    std::string email;
    std::string charset;
    bool cyrillic = false;
};

SimPersona SimMakePersona(SimRandom &rng);
std::string SimPickPage(SimRandom &rng);
std::string SimPickQuestion(SimRandom &rng, bool cyrillic);
// A line of a chat as HTML; `answering` picks a reply to the operator.
std::string SimPickChatLine(SimRandom &rng, bool cyrillic, bool answering);
std::string SimPickGoodbye(SimRandom &rng, bool cyrillic);
// What a visitor writes after waiting long for an answer.
std::string SimPickNudge(SimRandom &rng, bool cyrillic);
std::string SimDefaultInvitation();
