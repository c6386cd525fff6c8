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
#include <optional>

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

namespace {

// What the order looks at in a session, read once per sort: the sessions lie scattered
// in memory (their requests and chats further away), and an order check compares each
// session twice. Integers are compared here; the texts in the sessions.
struct TSortKey
{
    const TSession *session;
    int64_t column;       // the value of an integer sort column, else 0
    int32_t duration;     // the first tie-break
    uint64_t statePrefix; // the first 8 bytes of State, the first the highest
    uint32_t index;       // the session's place in the list before sorting
    uint32_t stateLength;
    uint8_t state; // not chatting (2) + not requesting (1); 0 when the state order is off
};

// The first 8 bytes of a text as a number that orders as the bytes do (missing bytes
// are 0).
uint64_t PrefixOf(const std::string &text)
{
    uint64_t prefix = 0;
    const size_t n = std::min<size_t>(text.size(), 8);
    for (size_t i = 0; i < n; ++i)
        prefix |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (56 - 8 * i);
    return prefix;
}

// Ordinal order of two States by their keys; the texts are read only when both are
// longer than their prefixes and the prefixes agree.
int CompareStateTexts(const TSortKey &a, const TSortKey &b)
{
    if (a.statePrefix != b.statePrefix)
        return a.statePrefix < b.statePrefix ? -1 : 1;
    if (a.stateLength <= 8 || b.stateLength <= 8)
        return CompareInteger(a.stateLength, b.stateLength);
    return CompareText(a.session->State, b.session->State);
}

class TKeyOrder
{
public:
    explicit TKeyOrder(const TSessionSortSettings &settings)
        : m_byState(settings.SortSessionsByState), m_column(settings.SessionsSortColumn),
          m_reverse(settings.SessionsSortDirection == 1)
    {
    }

    TSortKey KeyOf(const TSession &s, uint32_t index) const
    {
        TSortKey key{&s, 0, s.Duration, 0, index, 0, 0};
        if (m_byState) {
            key.state = static_cast<uint8_t>((s.IsChatting() ? 0 : 2) + (s.IsRequesting() ? 0 : 1));
            key.statePrefix = PrefixOf(s.State);
            key.stateLength = static_cast<uint32_t>(s.State.size());
        }
        if (m_column == 1)
            key.column = s.Visits;
        else if (m_column == 2)
            key.column = s.GetVisitedPagesCount();
        else if (m_column == 3)
            key.column = s.Duration;
        return key;
    }

    // The order of CompareStates.
    bool operator()(const TSortKey &a, const TSortKey &b) const { return Compare(a, b) < 0; }

private:
    int Compare(const TSortKey &a, const TSortKey &b) const
    {
        int r = 0;
        if (m_byState) {
            if (a.state != b.state)
                return a.state < b.state ? -1 : 1;
            r = CompareStateTexts(a, b);
        }
        if (r == 0) {
            r = m_column == 0 || m_column == 4 ? CompareByColumn(*a.session, *b.session, m_column)
                                               : CompareInteger(a.column, b.column);
            if (m_reverse)
                r = -r;
        }
        if (r == 0)
            r = CompareInteger(a.duration, b.duration);
        if (r == 0)
            r = CompareText(a.session->Ip, b.session->Ip);
        if (r == 0)
            r = CompareInteger(a.session->Visits, b.session->Visits);
        if (r == 0)
            r = CompareText(a.session->ReferrerHost, b.session->ReferrerHost);
        return r;
    }

    bool m_byState;
    int m_column;
    bool m_reverse;
};

// The places of the sessions in order, from keys in list order: nullopt when the list is
// in order already. Between two polls the list keeps most of its order: the sessions
// that came are appended, and few change what they are sorted by. One pass keeps the
// keys already in order and takes out the others, each with the one it clashed with (so
// at most twice as many as need to move); only those are sorted and merged back in.
template <class Less>
std::optional<std::vector<uint32_t>> SortedPlaces(std::vector<TSortKey> keys, const Less &less)
{
    std::vector<TSortKey> inOrder, outOfOrder;
    inOrder.reserve(keys.size());
    for (const TSortKey &key : keys) {
        if (!inOrder.empty() && less(key, inOrder.back())) {
            outOfOrder.push_back(inOrder.back());
            outOfOrder.push_back(key);
            inOrder.pop_back();
        } else {
            inOrder.push_back(key);
        }
    }
    if (outOfOrder.empty())
        return std::nullopt;
    std::sort(outOfOrder.begin(), outOfOrder.end(), less);
    keys.clear();
    std::merge(inOrder.begin(), inOrder.end(), outOfOrder.begin(), outOfOrder.end(), std::back_inserter(keys),
               less);
    std::vector<uint32_t> places;
    places.reserve(keys.size());
    for (const TSortKey &key : keys)
        places.push_back(key.index);
    return places;
}

} // namespace

void TSessionList::Sort(const TSessionSortSettings &settings)
{
    const TKeyOrder order(settings);
    std::vector<TSortKey> keys;
    keys.reserve(m_items.size());
    // The sessions, and their requests and chats, have not been near the processor since
    // the last poll: those a few places ahead are fetched while one is read.
    constexpr size_t kObjectsAhead = 8, kPointeesAhead = 4;
    const size_t count = m_items.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + kObjectsAhead < count) {
            const TSession &ahead = *m_items[i + kObjectsAhead];
            __builtin_prefetch(&ahead);
            __builtin_prefetch(&ahead.Duration);
            __builtin_prefetch(&ahead.Pages);
        }
        if (i + kPointeesAhead < count) {
            const TSession &next = *m_items[i + kPointeesAhead];
            if (const TRequest *request = next.GetRequest())
                __builtin_prefetch(&request->RequestId);
            if (const TChat *chat = next.GetChat())
                __builtin_prefetch(&chat->ChatId);
        }
        keys.push_back(order.KeyOf(*m_items[i], static_cast<uint32_t>(i)));
    }
    std::optional<std::vector<uint32_t>> places;
    if (IsDebugLogOn()) {
        char pointer[32];
        std::snprintf(pointer, sizeof pointer, "%p", static_cast<const void *>(this));
        DebugLogSend(std::string("SessionList.Sort  sessions.Self ") + pointer);
        // The log shows every comparison.
        places = SortedPlaces(std::move(keys), [&settings](const TSortKey &a, const TSortKey &b) {
            return CompareStates(a.session, b.session, settings) < 0;
        });
    } else {
        places = SortedPlaces(std::move(keys), order);
    }
    if (!places)
        return; // no session changed its place
    // The order is found on the keys: the list itself changes only here, where nothing
    // throws, so no session is ever lost.
    std::vector<std::unique_ptr<TSession>> sorted;
    sorted.reserve(m_items.size());
    for (const uint32_t place : *places)
        sorted.push_back(std::move(m_items[place]));
    m_items.swap(sorted);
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
