// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/updatereader_internal.h"

#include "model/sessions.h"
#include "storage/settings.h"
#include "util/utils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>

namespace {

// Decodes a text of the server into a field unless it is the text the field was last
// decoded from (kept beside it).
void DecodeReceived(std::string &field, std::string &received, std::string_view text)
{
    if (received == text)
        return;
    UrlDecodeInto(field, text, 3);
    received.assign(text);
}

// The children of an "sn" element the reader knows. The first eight are the session's
// fields (each with its own bit); every child but the three blocks counts as a field.
enum TSessionChild : unsigned {
    kCountry,
    kState,
    kIp,
    kTs,
    kFirstRefer,
    kSessionRefer,
    kUserAgent,
    kVisits,
    kSid,
    kOtherField,
    kPages,
    kChat,
    kRequest,
};

// Whether the name is the literal (whose length the caller has checked already); a
// comparison of known length, which the compiler does in a few instructions.
template <size_t N> bool Is(std::string_view name, const char (&literal)[N])
{
    return std::memcmp(name.data(), literal, N - 1) == 0;
}

TSessionChild ClassifySessionChild(std::string_view name)
{
    switch (name.size()) {
    case 2:
        return Is(name, "ip") ? kIp : Is(name, "ts") ? kTs : kOtherField;
    case 3:
        return Is(name, "sid") ? kSid : kOtherField;
    case 4:
        return Is(name, "chat") ? kChat : kOtherField;
    case 5:
        return Is(name, "pages") ? kPages : Is(name, "state") ? kState : kOtherField;
    case 6:
        return Is(name, "uagent") ? kUserAgent : Is(name, "visits") ? kVisits : kOtherField;
    case 7:
        return Is(name, "country") ? kCountry : Is(name, "request") ? kRequest : kOtherField;
    case 10:
        return Is(name, "firstrefer") ? kFirstRefer : kOtherField;
    case 12:
        return Is(name, "Sessionrefer") ? kSessionRefer : kOtherField;
    default:
        return kOtherField;
    }
}

// Sessions with more pages than this are searched by key rather than from end to end.
constexpr int kPageScanLimit = 32;

size_t PageKey(std::string_view url, TDateTime timestamp)
{
    return std::hash<std::string_view>()(url) * 31u + static_cast<size_t>(timestamp.Milliseconds());
}

} // namespace

void TUpdateReader::ReadSession(int node)
{
    PrefetchSessions(node);
    const std::string_view id = m_tree.GetText(node);
    std::unique_ptr<TSession> created;
    TSession *session = FindSession(id, created);
    const uint8_t holds = ReadSessionElement(node, *session, created != nullptr);

    if (created && created->Ip.empty()) {
        // The server has lost our login: it lists visitors without their details. Log in
        // again with the next poll, at once.
        HandOverChatWindow(*created);
        m_statusFromReads = false; // an element that names no listed session
        m_events.ClearConnectionInformation();
        m_events.CloseAllPopups();
        m_events.RequestForceUpdate();
        return;
    }

    // Until the server's time is known the distance to the zero date-time value exceeds
    // 32 bits; it is held at the largest duration instead of wrapping round to a negative.
    session->Duration = static_cast<int32_t>(
        std::min<int64_t>(TimestampSecondsDiffrence(session->StartTime, m_state.LastServerTime), INT32_MAX));
    session->UpdatePagesTimeonValues();

    // What this element said of the session, for the removal pass (see StatusOf).
    if (session->ReadMergeNumber == m_mergeNumber)
        m_statusFromReads = false; // a second element for the session
    session->ReadMergeNumber = m_mergeNumber;
    session->ReadElementFlags = holds;
    session->ReadPosition = m_sessionsRead - 1;

    if (created)
        AddNewSession(std::move(created));
}

uint8_t TUpdateReader::ReadSessionElement(int node, TSession &session, bool isNew)
{
    // The session's fields come as they came at the last complete read on almost every
    // poll: their values are then in place already and are not read again. A field
    // named twice is always read, since a block between the two may look at it. The
    // same pass notes the blocks and what the element holds.
    const std::string_view id = m_tree.GetText(node);
    // The parse took the print of the fields (see sessionprints.h); it is taken here
    // only for an element it did not print.
    uint64_t fields = 0;
    const bool printed = m_tree.FindPrint(node, fields);
    TSubtreePrint fieldsPrint;
    bool fieldsOnce = true;
    unsigned fieldsSeen = 0;
    uint8_t holds = 0;
    m_blocks.clear();
    ForEachChild(node, [&](int child) {
        const TSessionChild kind = ClassifySessionChild(m_tree.GetName(child));
        switch (kind) {
        case kPages:
        case kChat:
        case kRequest:
            m_blocks.push_back(child);
            holds |= kind == kChat ? kElementHasChat : kind == kRequest ? kElementHasRequest : 0;
            return;
        case kSid:
            holds |= kElementHasSid;
            if (m_tree.GetText(child) != id)
                m_statusFromReads = false; // names another session
            break;
        case kOtherField:
            break;
        default:
            if (fieldsSeen & (1u << kind))
                fieldsOnce = false;
            fieldsSeen |= 1u << kind;
            break;
        }
        if (!printed)
            fieldsPrint.Add(m_tree, child);
    });
    if (!printed)
        fields = fieldsPrint.Value();
    const bool readFields = isNew || !fieldsOnce || !session.FieldsPrint.Matches(fields, 0);
    if (readFields) {
        session.FieldsPrint.Forget();
        ForEachChild(node, [&](int child) { ReadSessionChild(child, session); });
        if (fieldsOnce)
            session.FieldsPrint.Record(fields, 0);
    } else {
        // The blocks alone, in document order. (A merge is not entered again while it
        // runs, so the list stays as it is.)
        for (size_t i = 0; i < m_blocks.size(); ++i)
            ReadSessionChild(m_blocks[i], session);
    }
    return holds;
}

void TUpdateReader::ReadSessionChild(int child, TSession &session)
{
    const std::string_view text = m_tree.GetText(child);
    switch (ClassifySessionChild(m_tree.GetName(child))) {
    case kCountry:
        session.Country = text;
        break;
    case kState:
        session.State = text;
        break;
    case kIp:
        session.Ip = text;
        break;
    case kTs:
        session.StartTime = TimeStampToDateTime(text, 0);
        break;
    case kFirstRefer:
        DecodeReceived(session.FirstRefer, session.ReceivedFirstRefer, text);
        break;
    case kSessionRefer:
        DecodeReceived(session.SessionRefer, session.ReceivedSessionRefer, text);
        break;
    case kUserAgent:
        DecodeReceived(session.UserAgent, session.ReceivedUserAgent, text);
        break;
    case kVisits:
        ReadWholeNumber(text, session.Visits);
        break;
    case kPages:
        ReadPages(child, session);
        break;
    case kChat:
        ReadChat(child, session);
        break;
    case kRequest:
        if (!session.GetRequest())
            session.SetRequest(std::make_unique<TRequest>());
        if (session.GetRequest()->RequestId == 0) {
            ReadRequest(child, session);
            NotifyChatRequest(session);
        }
        break;
    default:
        break;
    }
}

void TUpdateReader::AddNewSession(std::unique_ptr<TSession> created)
{
    TSession &session = *created;
    const bool wasEmpty = m_sessions.GetCount() == 0;
    m_sessions.Add(std::move(created));
    if (wasEmpty)
        m_state.CurrentSessionId = session.SessionId;
    session.ParseRefer(session.FirstRefer);
    if (m_database.IsOpen()) {
        SaveRow(MakeDbSessionRow(session));
        session.DbChatSaved = false; // a new row holds no chat yet
    }
    NotifyNewSession(session);
}

void TUpdateReader::ReadPages(int node, TSession &session)
{
    // The same pages as at the last complete read: every one of them is listed. A listed
    // page is known by its address and time alone (see ReadPage), and the server counts
    // the time on the current page up on every poll: the print leaves the "timeon" texts
    // out, so that a visitor who stays on a page does not make the pages be read again.
    uint64_t print = 0;
    if (!m_tree.FindPrint(node, print)) {
        TSubtreePrint pagesPrint("timeon");
        pagesPrint.Add(m_tree, node);
        print = pagesPrint.Value();
    }
    if (session.PagesPrint.Matches(print, session.GetVisitedPagesCount()))
        return;
    session.PagesPrint.Forget();
    m_pageHint = 0;
    m_pageKeys.clear();
    m_usePageKeys = false;
    ForEachChild(node, [&](int child) {
        if (m_tree.GetName(child) == "page")
            ReadPage(child, session);
    });
    session.PagesPrint.Record(print, session.GetVisitedPagesCount());
}

void TUpdateReader::ReadPage(int node, TSession &session)
{
    // A page reported again comes with the same texts as when we listed it, in the
    // order we keep the pages: the page after the one the previous page matched is
    // compared first, by the texts as received, which spares decoding them.
    std::string_view rawUrl, rawTimestamp, timeon;
    ForEachChild(node, [&](int child) {
        const std::string_view name = m_tree.GetName(child);
        if (name == "url")
            rawUrl = m_tree.GetText(child);
        else if (name == "timeon")
            timeon = m_tree.GetText(child);
        else if (name == "ts")
            rawTimestamp = m_tree.GetText(child);
    });
    const int count = session.GetVisitedPagesCount();
    if (m_pageHint < count) {
        const TPage &next = session.Pages.GetPage(m_pageHint);
        if (next.HasReceivedTexts && next.ReceivedUrl == rawUrl && next.ReceivedTimestamp == rawTimestamp) {
            ++m_pageHint;
            return;
        }
    }
    // The address is decoded into a buffer that keeps its memory; a page object is made
    // only for a page that is new.
    UrlDecodeInto(m_url, rawUrl, 3);
    const TDateTime timestamp = TimeStampToDateTime(rawTimestamp, 0);
    // A page is listed when one with the same address and time is. Known pages come in
    // the order we keep them: the search starts after the page the previous one matched.
    // A long page list (a hostile server may send any number) is first asked by key, so
    // that reading it stays linear.
    if (!m_usePageKeys && count > kPageScanLimit) {
        m_usePageKeys = true;
        for (int i = 0; i < count; ++i) {
            const TPage &listed = session.Pages.GetPage(i);
            m_pageKeys.insert(PageKey(listed.Url, listed.Timestamp));
        }
    }
    const size_t key = PageKey(m_url, timestamp);
    if (!m_usePageKeys || m_pageKeys.count(key)) {
        for (int k = 0; k < count; ++k) {
            const int i = (m_pageHint + k) % count;
            const TPage &listed = session.Pages.GetPage(i);
            if (listed.Timestamp == timestamp && listed.Url == m_url) {
                m_pageHint = i + 1;
                return;
            }
        }
    }
    if (count >= kMaxSessionPages) {
        NoteLimit("more than " + std::to_string(kMaxSessionPages) + " pages of one session");
        return;
    }
    auto page = std::make_unique<TPage>(m_url, timestamp, std::string(timeon));
    page->HasReceivedTexts = true;
    page->ReceivedUrl = rawUrl;
    page->ReceivedTimestamp = rawTimestamp;
    session.AddPage(std::move(page));
    if (m_usePageKeys)
        m_pageKeys.insert(key);
    NotifyNewPage(session);
}

void TUpdateReader::ReadRequest(int node, TSession &session)
{
    TRequest &request = *session.GetRequest();
    ReadWholeNumber(m_tree.GetText(node), request.RequestId);
    ForEachChild(node, [&](int child) {
        const std::string_view name = m_tree.GetName(child);
        const std::string_view text = m_tree.GetText(child);
        if (name == "id")
            ReadWholeNumber(text, request.RequestId);
        else if (name == "name")
            request.Name = HtmlToPlainText(UrlDecodeOnce(text));
        else if (name == "email")
            request.Email = HtmlToPlainText(UrlDecode3(text));
        else if (name == "question")
            request.Question = HtmlToPlainText(UrlDecodeOnce(HtmlToPlainText(UrlDecodeOnce(text))));
    });
}
