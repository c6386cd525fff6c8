// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/sessions.h"

#include "util/codepage.h"
#include "util/debuglog.h"
#include "util/gls_assert.h"
#include "util/utils.h"

#include <QTime>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

constexpr const char *kUnit = "sessions";

struct TSearchEngine
{
    const char *name;
    const char *expression;
};

// Tested in this order; the first engine whose name occurs in the referrer's host wins.
constexpr TSearchEngine kSearchEngines[] = {
    {"google", ".+q=([^&]+)"},
    {"yahoo", ".+p=([^&]+)"},
    {"mywebsearch", ".+&searchfor=([^&]+)"},
    {"alltheweb", ".+&q=([^&]+)"},
};

int CompareText(const std::string &x, const std::string &y)
{
    // Ordinal: byte by byte, case-sensitive (std::string compares unsigned bytes).
    const int r = x.compare(y);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CompareByColumn(const TSession &a, const TSession &b, int column)
{
    switch (column) {
    case 0:
        return CompareText(a.Ip, b.Ip);
    case 1:
        return CompareInteger(a.Visits, b.Visits);
    case 2:
        return CompareInteger(a.GetVisitedPagesCount(), b.GetVisitedPagesCount());
    case 3:
        return CompareInteger(a.Duration, b.Duration);
    case 4:
        return CompareText(a.ReferrerHost, b.ReferrerHost);
    default:
        return 0;
    }
}

std::string DescribeForLog(const char *label, const TSession &s)
{
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<const void *>(&s));
    return std::string(label) + ": pointer=" + pointer + "  state=" + s.State + "  ip=" + s.Ip +
           "  chat=" + (s.IsChatting() ? "True" : "False") +
           "  request=" + (s.IsRequesting() ? "True" : "False");
}

} // namespace

// ---- TSession ------------------------------------------------------------------

TSession::TSession(std::string sessionId) : SessionId(std::move(sessionId)) {}

TSession::~TSession()
{
    // The chat goes first, then the pages and the request.
    m_chat.reset();
}

TRequest *TSession::SetRequest(std::unique_ptr<TRequest> request)
{
    m_request = std::move(request);
    return m_request.get();
}

TChat *TSession::SetChat(std::unique_ptr<TChat> chat)
{
    if (m_owner)
        m_owner->m_chatCount += (chat ? 1 : 0) - (m_chat ? 1 : 0);
    m_chat = std::move(chat);
    return m_chat.get();
}

TChat &TSession::CreateChat(const std::string &operatorLogin)
{
    return *SetChat(std::make_unique<TChat>(SessionId, operatorLogin));
}

std::string TSession::GetDurationString(const std::string &format) const
{
    // The duration is shown as a time of day: whole days wrap round. A negative duration
    // (a clock glitch) shows its magnitude.
    const int64_t seconds = std::llabs(static_cast<int64_t>(Duration)) % 86400;
    return ToCodePage(QTime(0, 0).addSecs(static_cast<int>(seconds)).toString(FromCodePage(format)));
}

TChat &TSession::RequireChat() const
{
    GlsAssert(m_chat != nullptr, "Chat not assigned!", kUnit);
    return *m_chat;
}

TAuthor &TSession::AddChatAuthor(const std::string &id, const std::string &name)
{
    return RequireChat().AddAuthor(id, name);
}

TPhrase &TSession::AddChatPhrase(const std::string &authorId, const std::string &text,
                                 const std::string &timestamp)
{
    return RequireChat().AddPhrase(authorId, text, timestamp);
}

TPhrase &TSession::AddChatSystemPhrase(const std::string &text, const std::string &timestamp)
{
    return RequireChat().AddSystemPhrase(text, timestamp);
}

TPhrase &TSession::AddChatSystemPhrase(const std::string &text, const std::string &timestamp,
                                       const TClock &clock)
{
    return RequireChat().AddSystemPhrase(text, timestamp, clock);
}

bool TSession::IsChatPhraseListed(TAuthor *author, const std::string &text,
                                  const std::string &timestamp) const
{
    return RequireChat().IsPhraseListed(author, text, timestamp);
}

bool TSession::IsChatPhraseListed(const std::string &authorId, const std::string &text,
                                  const std::string &timestamp) const
{
    return RequireChat().IsPhraseListed(authorId, text, timestamp);
}

TAuthor *TSession::GetChatAuthorById(const std::string &id) const
{
    return RequireChat().GetAuthorById(id);
}

std::string TSession::GetChatAuthorNameById(const std::string &id) const
{
    return RequireChat().GetAuthorNameById(id);
}

int32_t TSession::GetChatId() const
{
    return RequireChat().ChatId;
}

std::string TSession::GetChatName() const
{
    return RequireChat().GetName();
}

void TSession::FinishChat()
{
    if (m_chat)
        m_chat->Finish();
}

bool TSession::IsFiltered(const std::string &mask) const
{
    if (Pages.GetCount() == 0)
        return true;
    return IsFiltered(TFileMask(mask));
}

bool TSession::IsFiltered(const TFileMask &mask) const
{
    const int count = Pages.GetCount();
    if (count == 0 || mask.MatchesEverything())
        return true;
    for (int i = 0; i < count; ++i) {
        if (mask.Matches(Pages.GetPage(i).Url))
            return true;
    }
    return false;
}

void TSession::ParseRefer(const std::string &referrer)
{
    if (referrer.empty()) {
        ReferrerHost = kDirectRequest;
        return;
    }
    // Secure addresses count as web addresses too: today almost every referrer is one,
    // and reading it as "no host" would hide the host and the search words.
    ReferrerHost = FindMatch(referrer, "(?i)FTP|HTTPS?://([_a-z\\d\\-]+(\\.[_a-z\\d\\-]+)+)");
    for (const TSearchEngine &engine : kSearchEngines) {
        if (ReferrerHost.find(engine.name) != std::string::npos) {
            SearchPhrase = FindMatches(referrer, engine.expression, 2147483647);
            return;
        }
    }
}

// ---- TSessionList ----------------------------------------------------------------

TSessionList::~TSessionList()
{
    Clear();
}

int TSessionList::Add(std::unique_ptr<TSession> session)
{
    GlsAssert(session != nullptr, "Added item must be an object of TSession class!", kUnit);
    TSession *s = session.get();
    auto [it, inserted] = m_byId.try_emplace(s->SessionId, TIndexEntry{s, 0});
    ++it->second.count;
    if (!inserted) {
        it->second.session = s; // the newest of equal ids is the one a backwards scan finds
        ++m_sharedIds;
    }
    s->m_owner = this;
    if (s->m_chat)
        ++m_chatCount;
    m_items.push_back(std::move(session));
    return GetCount() - 1;
}

void TSessionList::Clear()
{
    ++m_orderVersion;
    ++m_removalVersion;
    m_byId.clear();
    m_sharedIds = 0;
    m_chatCount = 0;
    m_items.clear();
}

void TSessionList::Delete(int index)
{
    GlsAssert(index >= 0 && index < GetCount(), "Session index in session list out of bounds!", kUnit);
    ++m_orderVersion;
    ++m_removalVersion;
    const auto position = m_items.begin() + index;
    TSession *s = position->get();
    auto entry = m_byId.find(s->SessionId);
    if (entry != m_byId.end()) {
        if (--entry->second.count == 0) {
            m_byId.erase(entry);
        } else {
            --m_sharedIds;
            if (entry->second.session == s) {
                for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
                    if (it->get() != s && (*it)->SessionId == s->SessionId) {
                        entry->second.session = it->get();
                        break;
                    }
                }
            }
        }
    }
    if (s->m_chat)
        --m_chatCount;
    m_items.erase(position);
}

TSession &TSessionList::GetSession(int index) const
{
    GlsAssert(index >= 0 && index < GetCount(), "Session index in sessions list out of bounds!", kUnit);
    return *m_items[static_cast<size_t>(index)];
}

TSession *TSessionList::GetSessionById(const std::string &id) const
{
    const auto entry = m_byId.find(id);
    if (entry == m_byId.end())
        return nullptr;
    if (entry->second.count == 1)
        return entry->second.session;
    // Several sessions carry this id: the last one in the current order is the answer.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if ((*it)->SessionId == id)
            return it->get();
    }
    return nullptr;
}

int TSessionList::CountFiltered(const std::string &mask) const
{
    const TFileMask compiled(mask);
    // The tray and the pane ask on every poll, nearly always with the mask that lets
    // everything through: then the answer is known without visiting a session.
    if (compiled.MatchesEverything())
        return GetCount();
    int count = 0;
    for (const auto &s : m_items) {
        if (s->IsFiltered(compiled))
            ++count;
    }
    return count;
}

void TSessionList::SetCharSetIndex(const std::string &sessionId, int index)
{
    TSession *s = GetSessionById(sessionId);
    GlsAssert(s != nullptr, "Session not found while setting charset index!", kUnit);
    s->CharSetIndex = index;
}

void TSessionList::Sort(const TSessionSortSettings &settings)
{
    if (IsDebugLogOn()) {
        char pointer[32];
        std::snprintf(pointer, sizeof pointer, "%p", static_cast<const void *>(this));
        DebugLogSend(std::string("SessionList.Sort  sessions.Self ") + pointer);
    }
    const auto less = [&settings](const std::unique_ptr<TSession> &a, const std::unique_ptr<TSession> &b) {
        return CompareStates(a.get(), b.get(), settings) < 0;
    };
    // Between two polls the list keeps most of its order: the sessions that came are
    // appended, and few change what they are sorted by. One pass keeps the sessions
    // already in order and takes out the others, each with the one it clashed with (so at
    // most twice as many as need to move); only those are sorted and merged back in.
    std::vector<std::unique_ptr<TSession>> inOrder;
    std::vector<std::unique_ptr<TSession>> outOfOrder;
    std::vector<std::unique_ptr<TSession>> merged;
    inOrder.reserve(m_items.size());
    try {
        for (auto &item : m_items) {
            if (!inOrder.empty() && less(item, inOrder.back())) {
                outOfOrder.push_back(std::move(inOrder.back()));
                outOfOrder.push_back(std::move(item));
                inOrder.pop_back();
            } else {
                inOrder.push_back(std::move(item));
            }
        }
        if (outOfOrder.empty()) {
            m_items.swap(inOrder); // no session changed its place
            return;
        }
        std::sort(outOfOrder.begin(), outOfOrder.end(), less);
        merged.reserve(m_items.size());
        std::merge(std::make_move_iterator(inOrder.begin()), std::make_move_iterator(inOrder.end()),
                   std::make_move_iterator(outOfOrder.begin()), std::make_move_iterator(outOfOrder.end()),
                   std::back_inserter(merged), less);
    } catch (...) {
        // Nothing may be lost: every session goes back into the list, in some order.
        std::erase(m_items, nullptr);
        for (auto *part : {&merged, &inOrder, &outOfOrder}) {
            for (auto &item : *part)
                if (item)
                    m_items.push_back(std::move(item));
        }
        ++m_orderVersion;
        throw;
    }
    m_items.swap(merged);
    ++m_orderVersion;
}

// ---- Comparison ------------------------------------------------------------------

int CompareInteger(int64_t x, int64_t y)
{
    return x < y ? -1 : (x > y ? 1 : 0);
}

int CompareByState(const TSession &a, const TSession &b)
{
    const bool aChatting = a.IsChatting(), bChatting = b.IsChatting();
    if (aChatting != bChatting)
        return aChatting ? -1 : 1;
    const bool aRequesting = a.IsRequesting(), bRequesting = b.IsRequesting();
    if (aRequesting != bRequesting)
        return aRequesting ? -1 : 1;
    return CompareText(a.State, b.State);
}

int CompareStates(const TSession *a, const TSession *b, const TSessionSortSettings &settings)
{
    if (a == nullptr || b == nullptr || a == b)
        return 0;
    const bool log = IsDebugLogOn();
    if (log) {
        DebugLogSend(DescribeForLog("session1", *a));
        DebugLogSend(DescribeForLog("session2", *b));
    }
    int r = settings.SortSessionsByState ? CompareByState(*a, *b) : 0;
    if (r == 0) {
        r = CompareByColumn(*a, *b, settings.SessionsSortColumn);
        if (settings.SessionsSortDirection == 1)
            r = -r;
    }
    // Ties: ascending Duration, Ip, Visits, ReferrerHost.
    for (int column : {3, 0, 1, 4}) {
        if (r != 0)
            break;
        r = CompareByColumn(*a, *b, column);
    }
    if (log)
        DebugLogSend("Compare Result=" + std::to_string(r));
    return r;
}
