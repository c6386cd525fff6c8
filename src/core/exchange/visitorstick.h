// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The visitors tree's half-second tick: the blink phase of the request and chat marks,
// and once a second the server clock, every online session's time on site (its current
// page's time on page follows from it), and the automatic invitations. The window repaints the visible
// rows after each tick and hands the invitation list to the invite command.
#include <string>
#include <vector>

class TSessionList;
class TSettings;
struct TConsoleState;

class TVisitorsTicker
{
public:
    // All three outlive the ticker; the settings are read at every tick.
    TVisitorsTicker(TSessionList &sessions, TConsoleState &state, const TSettings &settings);

    // One tick. Returns the sessions to invite now, each once in its life (empty when none).
    std::vector<std::string> InvalidateTreesTimer();

    // 0 or 1; request and chat marks show in phase 0.
    int BlinkPhase() const { return m_blinkPhase; }

private:
    void AdvanceSecond(std::vector<std::string> &invitations);

    TSessionList &m_sessions;
    TConsoleState &m_state;
    const TSettings &m_settings;
    int m_blinkPhase = 0;
};
