// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the visitors tree shows for a session: the texts, hint and picture index of its
// rows, computed on demand from the session list whenever a row is painted, and the
// test of the search box. The tree's model only adapts these to the view.
#include "exchange/consolestate.h"
#include "util/datetime.h"

#include <cstdint>
#include <string>
#include <string_view>

class TSession;

// Row kinds of the visitors tree. A session row holds a keywords row and a pages row;
// the pages row holds one row per page.
enum class TNodeKind : int32_t {
    Session = 0,
    Keywords = 1,
    Pages = 3,
    Page = 10,
};

// Columns of the visitors tree.
inline constexpr int kVisitorsColumnCount = 5;
// The session row's time on site, the one cell of it that changes every second.
inline constexpr int kVisitorsTimeColumn = 3;
struct TVisitorsColumn
{
    const char *Caption;
    int Width;    // pixels at 100 %
    bool Centred; // else left-aligned
};
const TVisitorsColumn &VisitorsColumn(int column);

// Seconds as a short text: up to 300 "n sec", above that whole minutes "n min". A text
// that is not a whole number counts as 0.
std::string FormatTimeon(std::string_view seconds);

// The text of one cell. Child rows show text in column 0 only; a page index outside the
// session's pages reads "[Have no visited pages]".
std::string VisitorsCellText(const TSession &session, TNodeKind kind, int pageIndex, int column);

// The hint of any row of the session: address, time on site up to the latest server
// time, current, referrer and entry page.
std::string VisitorsHintText(const TSession &session, TDateTime lastServerTime);

// The picture index of a cell, -1 for none. Session rows: the visits (at most 4), plus 8
// while chatting or 4 while requesting in blink phase 0. Page rows: 0. The chatting and
// requesting flags are those the row was built with.
int VisitorsImageIndex(const TSession &session, TNodeKind kind, int column, bool chatting, bool requesting,
                       int blinkPhase);

// The mark drawn over a session row's first cell.
enum class TSessionMark {
    Visitor,
    Offline,
    Chat,
    Request,
    RequestLight,
};
TSessionMark VisitorsSessionMark(const TSession &session, bool chatting, bool requesting, int blinkPhase);

// The search box: whether the address, country, referrers, search words or any page
// address contain the text (letter case ignored). An empty text matches every session.
bool SessionMatchesSearch(const TSession &session, std::string_view text);
