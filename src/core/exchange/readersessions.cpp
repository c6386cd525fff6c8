// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/updatereader_internal.h"

#include "model/sessions.h"
#include "storage/settings.h"

#include <algorithm>

namespace {

// How many sessions ahead of the one being read the reader fetches the session objects,
// and the objects they point to.
constexpr int kObjectsAhead = 4, kPointeesAhead = 2;
constexpr int kRemovalObjectsAhead = 8, kRemovalPointeesAhead = 4;

// Asks the processor to fetch the memory of an object that is read soon.
inline void Prefetch(const void *address)
{
    __builtin_prefetch(address);
}

// Fetches the first cache lines of a session: everything the reader looks at in a known
// session (see TSession).
void PrefetchObject(const TSession &session)
{
    const char *const first = reinterpret_cast<const char *>(&session);
    const char *const end = reinterpret_cast<const char *>(&session.Pages + 1);
    for (const char *line = first; line < end; line += 64)
        Prefetch(line);
    Prefetch(end - 1);
}

} // namespace

void TUpdateReader::BuildStatusIndex() const
{
    m_statusBuilt = true;
    // The children of every "sn" under an "ss" under the root give the flags of every
    // id: a "sid" marks its own text present; "request" and "chat" mark the text of
    // their "sn" requesting and chatting.
    // Only the "sn" elements the merge reads count (see kMaxDocumentSessions).
    m_status.clear();
    if (m_tree.IsEmpty())
        return;
    int sessions = 0;
    ForEachChild(0, [&](int ss) {
        if (m_tree.GetName(ss) != "ss")
            return;
        ForEachChild(ss, [&](int sn) {
            if (m_tree.GetName(sn) != "sn" || sessions >= kMaxDocumentSessions)
                return;
            ++sessions;
            ForEachChild(sn, [&](int i) {
                const std::string_view name = m_tree.GetName(i);
                if (name == "sid")
                    m_status[m_tree.GetText(i)].Present = true;
                else if (name == "request")
                    m_status[m_tree.GetText(sn)].Requesting = true;
                else if (name == "chat")
                    m_status[m_tree.GetText(sn)].Chatting = true;
            });
        });
    });
}

TUpdateReader::TSessionStatus TUpdateReader::GetSessionStatus(const std::string &sessionId) const
{
    if (!m_statusBuilt)
        BuildStatusIndex();
    const auto status = m_status.find(sessionId);
    return status != m_status.end() ? status->second : TSessionStatus();
}

TUpdateReader::TSessionStatus TUpdateReader::StatusOf(const TSession &session) const
{
    // When the merge has read every "sn" element, each for a session of its own that it
    // names in its every "sid", and no two sessions share an id, the elements the
    // sessions were read from say all: a session read in this merge has the flags of its
    // element, and one that was not is named by no element.
    if (m_statusFromReads && !m_sessions.HasSharedIds()) {
        TSessionStatus status;
        if (session.ReadMergeNumber == m_mergeNumber) {
            status.Present = (session.ReadElementFlags & kElementHasSid) != 0;
            status.Chatting = (session.ReadElementFlags & kElementHasChat) != 0;
            status.Requesting = (session.ReadElementFlags & kElementHasRequest) != 0;
        }
        return status;
    }
    return GetSessionStatus(session.SessionId);
}

void TUpdateReader::PrefetchSessions(int node) const
{
    // A known session is read from memory that has not been near the processor since
    // the last poll, and the sessions come in list order: while one is read, the ones
    // after it are fetched (a few sessions ahead, and what the nearer ones point to),
    // and so is the next element of the document.
    // The sessions come in the order of the last document (see FindSession).
    if (const TSession *ahead = DocumentOrderAt(m_sessionHint + kObjectsAhead))
        PrefetchObject(*ahead);
    if (const TSession *nextSession = DocumentOrderAt(m_sessionHint + kPointeesAhead)) {
        const TSession &next = *nextSession;
        Prefetch(next.SessionId.data());
        if (const TRequest *request = next.GetRequest())
            Prefetch(request);
        // The last page's time-on value is written when the server's time has moved.
        if (const TPage *last = next.Pages.GetLastPage();
            last && m_state.LastServerTime != m_previousServerTime)
            Prefetch(&last->Timeon);
        if (const TChat *chat = next.GetChat()) {
            for (int offset = 0; offset < 256; offset += 64)
                Prefetch(reinterpret_cast<const char *>(chat) + offset);
        }
    }
    const int after = m_tree.GetSubtreeEnd(node);
    if (after < m_tree.GetCount())
        Prefetch(m_tree.GetText(after).data());
}

TSession *TUpdateReader::DocumentOrderAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_documentOrder.size()) ||
        m_documentOrderRemovals != m_sessions.GetRemovalVersion())
        return nullptr;
    return m_documentOrder[static_cast<size_t>(index)];
}

void TUpdateReader::KeepDocumentOrder(TSession &session)
{
    if (session.ReadMergeNumber != m_mergeNumber || session.ReadPosition < 0)
        return;
    const auto position = static_cast<size_t>(session.ReadPosition);
    if (position >= m_nextDocumentOrder.size())
        m_nextDocumentOrder.resize(position + 1, nullptr);
    m_nextDocumentOrder[position] = &session;
}

TSession *TUpdateReader::FindSession(std::string_view id, std::unique_ptr<TSession> &created)
{
    // The server lists the sessions in the same order on every poll, so the session
    // after the one the previous "sn" found in the last document's order is tried first;
    // the list's index decides otherwise (and when several sessions share the id).
    // Reading the sessions in the order they were read before also lets the memory of
    // the next ones be fetched ahead (see PrefetchSessions).
    if (TSession *next = DocumentOrderAt(m_sessionHint);
        next && next->SessionId == id &&
        (!m_sessions.HasSharedIds() || m_sessions.GetSessionById(next->SessionId) == next)) {
        ++m_sessionHint;
        return next;
    }
    m_id.assign(id); // keeps its memory from one session to the next
    if (TSession *listed = m_sessions.GetSessionById(m_id)) {
        // The sessions after it in the last document come next.
        if (listed->ReadMergeNumber + 1 == m_mergeNumber && listed->ReadPosition >= 0)
            m_sessionHint = listed->ReadPosition + 1;
        return listed;
    }
    created = std::make_unique<TSession>(m_id);
    created->SetRequest(std::make_unique<TRequest>());
    created->ExpandSession = m_settings.ExpandNewSession;
    created->ExpandPages = m_settings.ExpandNewPages;
    return created.get();
}
TChatSnapshot ChatSnapshotOf(const TSession &session)
{
    TChatSnapshot copy;
    copy.SessionId = session.SessionId;
    const TChat *chat = session.GetChat();
    if (!chat)
        return copy;
    copy.ChatId = chat->ChatId;
    copy.IsFinished = chat->IsFinished;
    copy.Charset = chat->Charset;
    copy.Email = chat->Email;
    copy.VisitorName = chat->GetVisitorName();
    for (int i = 0; i < chat->Authors.GetCount(); ++i)
        if (const TAuthor *author = chat->Authors.GetAuthor(i))
            copy.Authors.push_back({author->Id, author->Name});
    for (int i = 0; i < chat->GetPhrasesCount(); ++i) {
        const TPhrase &phrase = chat->Phrases.GetPhrase(i);
        copy.Lines.push_back({phrase.GetAuthorId(), phrase.GetAuthorName(), phrase.Timestamp, phrase.Text});
    }
    return copy;
}

void TUpdateReader::HandOverChatWindow(TSession &session)
{
    if (session.GetChat() && m_events.HasChatForm(session))
        m_events.SetChatFormOffline(session.SessionId, session.GetChatName() + "(Offline)",
                                    ChatSnapshotOf(session));
}

void TUpdateReader::RemoveGoneSessions()
{
    for (int i = m_sessions.GetCount() - 1; i >= 0; --i) {
        TSession &session = m_sessions.GetSession(i);
        // The sessions are visited from the last to the first: the memory of the ones
        // before is fetched meanwhile (see PrefetchSessions).
        if (i >= kRemovalObjectsAhead) {
            // What the pass looks at lies in the second cache line of the session.
            const TSession &ahead = m_sessions.GetSession(i - kRemovalObjectsAhead);
            Prefetch(&ahead.ReadMergeNumber);
            Prefetch(&ahead.StartTime);
        }
        if (i >= kRemovalPointeesAhead) {
            const TSession &before = m_sessions.GetSession(i - kRemovalPointeesAhead);
            if (const TRequest *request = before.GetRequest())
                Prefetch(request);
            if (const TChat *chat = before.GetChat())
                Prefetch(chat);
        }
        const TSessionStatus status = StatusOf(session);

        // (Written only when it changes: a line written on every poll has to go back to
        // memory.)
        if (!status.Requesting && session.GetRequest() && session.GetRequest()->RequestId != 0)
            session.GetRequest()->RequestId = 0;

        if (!status.Chatting && session.IsChatting()) {
            session.FinishChat();
            session.GetChat()->ForgetReadPrints();
            if (m_events.HasChatForm(session)) {
                session.AddChatSystemPhrase(">>> User has finished a chat", NowStamp());
                m_events.UpdateChatForm(session);
            }
            session.GetChat()->ChatId = 0;
        }

        if (!status.Present) {
            HandOverChatWindow(session);
            if (m_state.CurrentSessionId && *m_state.CurrentSessionId == session.SessionId) {
                m_state.CurrentSessionId.reset();
                m_events.FillSessionFields();
            }
            NotifyUserLeft(session);
            // A window may have re-sorted the list meanwhile (a merge entered again only
            // sorts): delete this session, wherever it stands now.
            int index = i;
            if (index >= m_sessions.GetCount() || &m_sessions.GetSession(index) != &session) {
                for (index = m_sessions.GetCount() - 1; index >= 0; --index)
                    if (&m_sessions.GetSession(index) == &session)
                        break;
            }
            if (index >= 0)
                m_sessions.Delete(index);
            i = std::min(i, m_sessions.GetCount());
        } else {
            KeepDocumentOrder(session);
        }
    }
    m_documentOrder.swap(m_nextDocumentOrder);
    m_documentOrderMerge = m_mergeNumber;
    m_documentOrderRemovals = m_sessions.GetRemovalVersion();

    if (m_sessions.GetCount() > 0 &&
        (!m_state.CurrentSessionId || !m_sessions.GetSessionById(*m_state.CurrentSessionId)))
        m_state.CurrentSessionId = m_sessions.GetSession(0).SessionId;
}
