#include "exchange/updatereader.h"

#include "chat/charsetclass.h"
#include "model/sessions.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "util/codepage.h"
#include "util/debuglog.h"
#include "util/fingerprint.h"
#include "util/utils.h"

#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>

namespace {

constexpr const char *kUnknownAuthor = "Unknown author";

// Sets the flag back however the block is left.
class TFlagGuard
{
public:
    explicit TFlagGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    ~TFlagGuard() { m_flag = false; }
    TFlagGuard(const TFlagGuard &) = delete;
    TFlagGuard &operator=(const TFlagGuard &) = delete;

private:
    bool &m_flag;
};

// One pass of the server's URL decoding, in place: "+" becomes a blank, "%" takes the
// next two characters as a hexadecimal byte (nothing for 00 or a bad pair; the three
// characters are consumed either way, also when the text ends sooner). The text never
// grows, so writing behind the read position is safe. Returns false when the pass
// changed nothing, since then further passes change nothing either.
bool DecodePassInPlace(std::string &text)
{
    char *const begin = text.data();
    const char *const end = begin + text.size();
    const char *read = begin;
    while (read != end && *read != '%' && *read != '+')
        ++read;
    if (read == end)
        return false;
    char *write = begin + (read - begin);
    while (read != end) {
        const char c = *read;
        if (c == '+') {
            *write++ = ' ';
            ++read;
        } else if (c == '%') {
            if (end - read > 2) {
                const int hi = HexDigitValue(read[1]);
                const int lo = HexDigitValue(read[2]);
                if (hi >= 0 && lo >= 0 && (hi | lo) != 0)
                    *write++ = static_cast<char>(hi * 16 + lo);
            }
            read += std::min<std::ptrdiff_t>(3, end - read);
        } else {
            *write++ = c;
            ++read;
        }
    }
    text.resize(static_cast<size_t>(write - begin));
    return true;
}

// Whether one pass of the decoding above turns the text into the expected one; compares
// as it decodes, without writing.
bool DecodesOnceTo(std::string_view text, std::string_view expected)
{
    const char *read = text.data();
    const char *const end = read + text.size();
    const char *want = expected.data();
    const char *const wantEnd = want + expected.size();
    while (read != end) {
        const char c = *read;
        if (c == '+') {
            if (want == wantEnd || *want++ != ' ')
                return false;
            ++read;
        } else if (c == '%') {
            if (end - read > 2) {
                const int hi = HexDigitValue(read[1]);
                const int lo = HexDigitValue(read[2]);
                if (hi >= 0 && lo >= 0 && (hi | lo) != 0 &&
                    (want == wantEnd || *want++ != static_cast<char>(hi * 16 + lo)))
                    return false;
            }
            read += std::min<std::ptrdiff_t>(3, end - read);
        } else {
            if (want == wantEnd || *want++ != c)
                return false;
            ++read;
        }
    }
    return want == wantEnd;
}

// Decodes a text of the server into a field unless it is the text the field was last
// decoded from (kept beside it).
void DecodeReceived(std::string &field, std::string &received, std::string_view text)
{
    if (received == text)
        return;
    DecodeUrlInto(field, text, 3);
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

// What an "sn" element held, as the reader records it on its session (see
// TSession::ReadElementFlags).
constexpr uint8_t kElementHasSid = 1, kElementHasChat = 2, kElementHasRequest = 4;

// Fingerprint of subtrees of the working tree: for every node the size of its own
// subtree (which gives the shape), its name and its text. The texts go into a
// fingerprint of their own, so that the two steps run side by side.
class TSubtreePrint
{
public:
    void Add(const TWorkingTree &tree, int node)
    {
        // The nodes of a subtree follow each other in the tree's list.
        const TWorkingTree::TNode *first = &tree.GetNode(node);
        const int count = first->SubtreeEnd - node;
        for (int k = 0; k < count; ++k) {
            const TWorkingTree::TNode &n = first[k];
            const std::string_view name = tree.NameOf(n);
            const std::string_view text = tree.TextOf(n);
            const uint64_t head =
                static_cast<uint64_t>(static_cast<uint32_t>(n.SubtreeEnd - node - k)) << 32 | name.size();
            if (name.size() <= 8) {
                m_shape.Add(head, TFingerprint::Word(name));
            } else {
                m_shape.Add(head, 0);
                m_shape.Add(name);
            }
            m_texts.Add(text);
        }
    }
    uint64_t Value()
    {
        m_shape.Add(m_texts.Value());
        return m_shape.Value();
    }

private:
    TFingerprint m_shape, m_texts;
};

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

// --- Free helpers ------------------------------------------------------------------------

void DecodeUrlInto(std::string &out, std::string_view text, int passes)
{
    out.assign(text);
    for (int pass = 0; pass < passes && DecodePassInPlace(out); ++pass) {
    }
}

std::string FastUrlDecode3(std::string_view text)
{
    std::string decoded;
    DecodeUrlInto(decoded, text, 3);
    return decoded;
}

std::string FastUrlDecodeOnce(std::string_view text)
{
    std::string decoded;
    DecodeUrlInto(decoded, text, 1);
    return decoded;
}

bool ReadWholeNumber(std::string_view text, int32_t &value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    int32_t result = 0;
    const char *end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, result, 10);
    if (r.ec != std::errc() || r.ptr != end)
        return false;
    value = result;
    return true;
}

std::string HtmlToPlainText(std::string_view html)
{
    // Most texts are plain words: printable ASCII without markup, entities or runs of
    // white space. Those are their own plain text, and we spare them the HTML parser.
    bool plain = !html.empty() && html.front() != ' ' && html.back() != ' ';
    for (size_t i = 0; plain && i < html.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(html[i]);
        if (c < 0x20 || c > 0x7E || c == '<' || c == '>' || c == '&' || (c == ' ' && html[i + 1] == ' '))
            plain = false;
    }
    if (plain)
        return std::string(html);
    return ToCodePage(GetTextFromHTMLEntities(html));
}

TChat &CreateNewChat(TSession &session, const TSettings &settings, TStatistic &statistic)
{
    if (TChat *chat = session.GetChat())
        return *chat;
    TChat &chat = session.CreateChat(settings.GetOperatorLogin());
    statistic.IncreaseChats(1);
    return chat;
}

// --- TUpdateReader -----------------------------------------------------------------------

TUpdateReader::TUpdateReader(TSessionList &sessions, TSettings &settings, TSessionDatabase &database,
                             TStatistic &statistic, const TCharSetList &charSets, const TClock &clock,
                             TReaderEvents &events, TConsoleState &state)
    : m_sessions(sessions), m_settings(settings), m_database(database), m_statistic(statistic),
      m_charSets(charSets), m_clock(clock), m_events(events), m_state(state)
{
}

template <class F> void TUpdateReader::ForEachChild(int node, F &&f) const
{
    const int end = m_tree.GetSubtreeEnd(node);
    for (int child = node + 1; child < end; child = m_tree.GetSubtreeEnd(child))
        f(child);
}

uint64_t TUpdateReader::SubtreePrint(int node) const
{
    TSubtreePrint print;
    print.Add(m_tree, node);
    return print.Value();
}

std::string_view TUpdateReader::ChildText(int node, std::string_view name) const
{
    const int end = m_tree.GetSubtreeEnd(node);
    for (int child = node + 1; child < end; child = m_tree.GetSubtreeEnd(child))
        if (m_tree.GetName(child) == name)
            return m_tree.GetText(child);
    return {};
}

void TUpdateReader::DrawXML(const TUpdateParser &parser)
{
    m_tree.DrawXML(parser);
    m_statusBuilt = false; // built when first asked for
}

void TUpdateReader::BuildStatusIndex() const
{
    m_statusBuilt = true;
    // The children of every "sn" under an "ss" under the root give the flags of every
    // id: a "sid" marks its own text present; "request" and "chat" mark the text of
    // their "sn" requesting and chatting.
    m_status.clear();
    if (m_tree.IsEmpty())
        return;
    ForEachChild(0, [&](int ss) {
        if (m_tree.GetName(ss) != "ss")
            return;
        ForEachChild(ss, [&](int sn) {
            if (m_tree.GetName(sn) != "sn")
                return;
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

bool TUpdateReader::PassesFilter(const TSession &session) const
{
    return m_mask ? session.IsFiltered(*m_mask) : session.IsFiltered(m_state.ActiveFilterMask);
}

bool TUpdateReader::ShowPopup(bool kindSwitch) const
{
    return m_settings.ShowPopups && kindSwitch;
}

std::string TUpdateReader::NowStamp() const
{
    return NowToTimestamp(m_clock, GetServerTimeOffset());
}

template <class F> bool TUpdateReader::SaveToDatabase(F &&save)
{
    try {
        save();
        return true;
    } catch (const std::exception &e) {
        if (!m_databaseError)
            m_databaseError = e.what();
        return false;
    }
}

namespace {

// Rows kept for a database that does not take them (a full disk, say) are capped, so that
// a database that never recovers cannot take all memory: the oldest go first.
constexpr size_t kMaxUnsavedRows = 100000;

} // namespace

void TUpdateReader::WriteRow(const TDbRow &row)
{
    if (const auto *session = std::get_if<TDbSessionRow>(&row))
        m_database.DbSaveSession(*session);
    else
        m_database.DbSavePhrase(std::get<TDbPhraseRow>(row));
}

void TUpdateReader::KeepUnsaved(TDbRow row)
{
    if (m_unsavedRows.size() >= kMaxUnsavedRows) {
        DebugLogError("Database: the oldest unsaved row is dropped");
        m_unsavedRows.pop_front();
    }
    m_unsavedRows.push_back(std::move(row));
}

void TUpdateReader::SaveRow(TDbRow row)
{
    if (!SaveToDatabase([&] { WriteRow(row); }))
        KeepUnsaved(std::move(row));
    else if (m_database.IsBatchOpen())
        m_batchRows.push_back(std::move(row));
}

void TUpdateReader::SaveUnsavedRows()
{
    // In the order they came; both saves skip a row that is stored already. While the
    // database still refuses, the rest waits for the next merge.
    while (!m_unsavedRows.empty() && SaveToDatabase([&] { WriteRow(m_unsavedRows.front()); })) {
        if (m_database.IsBatchOpen())
            m_batchRows.push_back(std::move(m_unsavedRows.front()));
        m_unsavedRows.pop_front();
    }
}

void TUpdateReader::ProcessUpdatedTree(const TUpdateParser &parser)
{
    if (m_state.Processing) {
        m_events.UpdateSessionsTree();
        return;
    }
    {
        TFlagGuard processing(m_state.Processing);
        m_state.ChatRequestMark = false;
        m_state.NewMessageMark = false;
        m_state.NewSessionMark = false;
        m_databaseError.reset();
        ++m_mergeNumber;
        m_statusFromReads = false;

        DrawXML(parser);

        const TFileMask mask(m_state.ActiveFilterMask);
        m_mask = &mask;
        struct TMaskReset
        {
            const TFileMask *&mask;
            ~TMaskReset() { mask = nullptr; }
        } maskReset{m_mask};

        // One poll's database writes share one transaction, each save in a savepoint.
        std::optional<TDbBatch> batch;
        m_batchRows.clear();
        if (m_database.IsOpen()) {
            SaveToDatabase([&] { batch.emplace(m_database); });
            SaveUnsavedRows();
        }

        MergeDocument();
        RemoveGoneSessions();
        m_previousServerTime = m_state.LastServerTime;

        if (batch) {
            if (!SaveToDatabase([&] { batch->Commit(); })) {
                // The batch was taken back: its rows are written again with the next merge.
                for (TDbRow &row : m_batchRows)
                    KeepUnsaved(std::move(row));
            }
        }
        batch.reset();
        m_batchRows.clear();
        if (m_databaseError) {
            // A failed commit takes back writes that looked done: write every chat again.
            // The documents after it are read in full, as a precaution.
            for (int i = 0; i < m_sessions.GetCount(); ++i) {
                TSession &session = m_sessions.GetSession(i);
                session.DbChatSaved = false;
                session.ForgetReadPrints();
            }
            m_events.DatabaseError(*m_databaseError);
        }

        PlayMergeSound();
    }
    m_events.UpdateSessionsTree();
}

void TUpdateReader::MergeDocument()
{
    // The root's children in document order; the sessions are the "sn" children of an
    // "ss" child of a root named "gls".
    if (m_tree.IsEmpty())
        return;
    const bool glsRoot = m_tree.GetName(0) == "gls";
    // Under this root every "sn" the status flags look at is read (see StatusOf).
    m_statusFromReads = glsRoot && !m_sessions.HasSharedIds();
    ForEachChild(0, [&](int i) {
        const std::string_view name = m_tree.GetName(i);
        if (name == "setstatus") {
            int32_t status = m_state.OperatorStatus;
            if (ReadWholeNumber(m_tree.GetText(i), status))
                m_state.OperatorStatus = status;
        } else if (name == "ts") {
            m_state.LastServerTime = TimeStampToDateTime(m_tree.GetText(i), 0);
            m_state.ServerClock = m_state.LastServerTime;
            SetServerTimeOffset(CalculateTimeZoneDiffrence(m_clock.Now(), m_state.LastServerTime));
        } else if (name == "ss" && glsRoot) {
            m_sessionHint = 0;
            ForEachChild(i, [&](int sn) {
                if (m_tree.GetName(sn) == "sn")
                    ReadSession(sn);
            });
        }
    });
}

void TUpdateReader::PrefetchSessions(int node) const
{
    // A known session is read from memory that has not been near the processor since
    // the last poll, and the sessions come in list order: while one is read, the ones
    // after it are fetched (a few sessions ahead, and what the nearer ones point to),
    // and so is the next element of the document.
    const int count = m_sessions.GetCount();
    if (m_sessionHint + kObjectsAhead < count) {
        PrefetchObject(m_sessions.GetSession(m_sessionHint + kObjectsAhead));
    }
    if (m_sessionHint + kPointeesAhead < count) {
        const TSession &next = m_sessions.GetSession(m_sessionHint + kPointeesAhead);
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

void TUpdateReader::ReadSession(int node)
{
    PrefetchSessions(node);
    const std::string_view id = m_tree.GetText(node);
    std::unique_ptr<TSession> created;
    // The server lists the sessions in the order we added them, so the session after
    // the one the previous "sn" found is tried first; the list's index decides
    // otherwise (and when several sessions share the id).
    TSession *session = nullptr;
    if (m_sessionHint < m_sessions.GetCount()) {
        TSession &next = m_sessions.GetSession(m_sessionHint);
        if (next.SessionId == id && m_sessions.HasUniqueId(m_sessionHint)) {
            session = &next;
            ++m_sessionHint;
        }
    }
    if (!session) {
        m_id.assign(id); // keeps its memory from one session to the next
        session = m_sessions.GetSessionById(m_id);
    }
    if (!session) {
        created = std::make_unique<TSession>(m_id);
        created->SetRequest(std::make_unique<TRequest>());
        created->ExpandSession = m_settings.ExpandNewSession;
        created->ExpandPages = m_settings.ExpandNewPages;
        session = created.get();
    }

    // The session's fields come as they came at the last complete read on almost every
    // poll: their values are then in place already and are not read again. A field
    // named twice is always read, since a block between the two may look at it. The
    // same pass notes the blocks and what the element holds.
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
        fieldsPrint.Add(m_tree, child);
    });
    const uint64_t fields = fieldsPrint.Value();
    const bool readFields = created || !fieldsOnce || !session->FieldsPrint.Matches(fields, 0);
    if (readFields)
        session->FieldsPrint.Forget();

    const auto readChild = [&](int child) {
        const TSessionChild kind = ClassifySessionChild(m_tree.GetName(child));
        const std::string_view text = m_tree.GetText(child);
        switch (kind) {
        case kCountry:
            session->Country = text;
            break;
        case kState:
            session->State = text;
            break;
        case kIp:
            session->Ip = text;
            break;
        case kTs:
            session->StartTime = TimeStampToDateTime(text, 0);
            break;
        case kFirstRefer:
            DecodeReceived(session->FirstRefer, session->ReceivedFirstRefer, text);
            break;
        case kSessionRefer:
            DecodeReceived(session->SessionRefer, session->ReceivedSessionRefer, text);
            break;
        case kUserAgent:
            DecodeReceived(session->UserAgent, session->ReceivedUserAgent, text);
            break;
        case kVisits:
            ReadWholeNumber(text, session->Visits);
            break;
        case kPages:
            ReadPages(child, *session);
            break;
        case kChat:
            ReadChat(child, *session);
            break;
        case kRequest:
            if (!session->GetRequest())
                session->SetRequest(std::make_unique<TRequest>());
            if (session->GetRequest()->RequestId == 0) {
                ReadRequest(child, *session);
                m_state.ChatRequestMark = true;
                if (ShowPopup(m_settings.ChatRequestPopup)) {
                    const TRequest &request = *session->GetRequest();
                    m_events.AddPopup({TPopupKind::ChatRequest, request.Name, "Chat request", request.Email,
                                       request.Question, session->Visits, session->SessionId});
                }
            }
            break;
        default:
            break;
        }
    };
    if (readFields) {
        ForEachChild(node, readChild);
    } else {
        // The blocks alone, in document order. (A merge is not entered again while it
        // runs, so the list stays as it is.)
        for (size_t i = 0; i < m_blocks.size(); ++i)
            readChild(m_blocks[i]);
    }

    if (readFields && fieldsOnce)
        session->FieldsPrint.Record(fields, 0);

    if (created && created->Ip.empty()) {
        // The server has lost our login: it lists visitors without their details. Log in
        // again with the next poll, at once.
        HandOverChatWindow(*created);
        created.reset();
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

    if (created) {
        const bool wasEmpty = m_sessions.GetCount() == 0;
        m_sessions.Add(std::move(created));
        if (wasEmpty)
            m_state.CurrentSessionId = session->SessionId;
        session->ParseRefer(session->FirstRefer);
        if (m_database.IsOpen()) {
            SaveRow(MakeDbSessionRow(*session));
            session->DbChatSaved = false; // a new row holds no chat yet
        }
        if (PassesFilter(*session)) {
            m_state.NewSessionMark = true;
            if (ShowPopup(m_settings.NewUserPopup))
                m_events.AddPopup(
                    {TPopupKind::NewUser, session->Ip, "New user", GetFullCountryName(session->Country),
                     session->ReferrerHost.empty() ? std::string(kDirectRequest) : session->ReferrerHost,
                     session->Visits, session->SessionId});
        }
    }
}

namespace {

// Sessions with more pages than this are searched by key rather than from end to end.
constexpr int kPageScanLimit = 32;

size_t PageKey(std::string_view url, TDateTime timestamp)
{
    return std::hash<std::string_view>()(url) * 31u + static_cast<size_t>(timestamp.Milliseconds());
}

} // namespace

void TUpdateReader::ReadPages(int node, TSession &session)
{
    // The same pages as at the last complete read: every one of them is listed.
    const uint64_t print = SubtreePrint(node);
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
    DecodeUrlInto(m_url, rawUrl, 3);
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
    auto page = std::make_unique<TPage>(m_url, timestamp, std::string(timeon));
    page->HasReceivedTexts = true;
    page->ReceivedUrl = rawUrl;
    page->ReceivedTimestamp = rawTimestamp;
    session.AddPage(std::move(page));
    if (m_usePageKeys)
        m_pageKeys.insert(key);
    if (ShowPopup(m_settings.NewPagePopup) && PassesFilter(session))
        m_events.AddPopup({TPopupKind::NewPage, session.Ip, "New page", session.GetLastVisitedPageUrl(),
                           "Page number: " + std::to_string(session.GetVisitedPagesCount()), 0,
                           session.SessionId});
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
            request.Name = HtmlToPlainText(FastUrlDecodeOnce(text));
        else if (name == "email")
            request.Email = HtmlToPlainText(FastUrlDecode3(text));
        else if (name == "question")
            request.Question = HtmlToPlainText(FastUrlDecodeOnce(HtmlToPlainText(FastUrlDecodeOnce(text))));
    });
}

void TUpdateReader::ReadChat(int node, TSession &session)
{
    const bool isNew = session.GetChat() == nullptr;
    TChat &chat = CreateNewChat(session, m_settings, m_statistic);

    if (chat.ChatId == 0 && session.Invited) {
        // The visitor has accepted the operator's invitation.
        session.AddChatSystemPhrase(">>> Visitor has accepted a chat", NowStamp());
        if (!m_events.HasChatForm(session)) {
            m_events.CreateChatForm(session, session.CharSetIndex,
                                    session.GetChatAuthorNameById(kVisitorAuthorId));
            if (chat.GetPhrasesCount() > 2)
                m_events.SetChatFormNewMessage(session, true);
        }
    }

    ForEachChild(node, [&](int child) {
        const std::string_view name = m_tree.GetName(child);
        const std::string_view text = m_tree.GetText(child);
        if (name == "authors") {
            ReadAuthors(child, session);
        } else if (name == "phrases") {
            ReadPhrases(child, session);
        } else if (name == "ch") {
            if (chat.Charset != text)
                chat.Charset = text;
            if (isNew)
                session.CharSetIndex = m_charSets.GetCharSetIndex(chat.Charset + ".chr");
        } else if (name == "id") {
            ReadWholeNumber(text, chat.ChatId);
            if (m_database.IsOpen())
                SaveChatId(session);
        } else if (name == "ut") {
            if (chat.VisitorTyping != text)
                chat.VisitorTyping = text;
        } else if (name == "email") {
            if (!chat.HasReceivedEmail || chat.ReceivedEmail != text) {
                chat.Email = HtmlToPlainText(FastUrlDecodeOnce(text));
                chat.ReceivedEmail.assign(text);
                chat.HasReceivedEmail = true;
            }
        }
    });

    if (m_events.HasChatForm(session))
        m_events.UpdateChatForm(session);
}

void TUpdateReader::SaveChatId(TSession &session)
{
    const int32_t chatId = session.GetChatId();
    // The chat's name (GetChatName) without a copy.
    const TAuthor *visitor = session.GetChat()->Authors.GetVisitor();
    const std::string_view name = visitor ? std::string_view(visitor->GetName()) : kUnknownAuthor;
    if (session.DbChatSaved && session.DbSavedChatId == chatId && session.DbSavedChatName == name &&
        session.DbSavedStartTime == session.StartTime)
        return; // the row already holds these values
    std::string chatName(name);
    SaveToDatabase([&] {
        session.DbChatSaved = false;
        m_database.DbUpdateSessionChatId(session);
        session.DbChatSaved = true;
        session.DbSavedStartTime = session.StartTime;
        session.DbSavedChatId = chatId;
        session.DbSavedChatName = std::move(chatName);
    });
}

void TUpdateReader::ReadAuthors(int node, TSession &session)
{
    // The same authors as at the last complete read, and no author added since: every
    // one of them is listed with that name.
    TChat &chat = *session.GetChat();
    const uint64_t print = SubtreePrint(node);
    if (!chat.AuthorsPrint.Matches(print, chat.Authors.GetCount())) {
        chat.AuthorsPrint.Forget();
        ForEachChild(node, [&](int child) {
            if (m_tree.GetName(child) == "author")
                ReadAuthor(child, session);
        });
        chat.AuthorsPrint.Record(print, chat.Authors.GetCount());
        // (Nothing to show when the block was passed over: the chat's read ends with
        // an update of its window anyway.)
        if (m_events.HasChatForm(session))
            m_events.UpdateChatForm(session);
    }
}

void TUpdateReader::ReadAuthor(int node, TSession &session)
{
    const std::string id = FastUrlDecodeOnce(ChildText(node, "id"));
    const std::string name = HtmlToPlainText(FastUrlDecodeOnce(ChildText(node, "name")));
    // An entry without an id or a name cannot be listed; the lines of such an author
    // still come through (ReadPhrase).
    if (id.empty() || name.empty())
        return;
    session.AddChatAuthor(id, name);
}

void TUpdateReader::ReadPhrases(int node, TSession &session)
{
    // The same lines as at the last complete read, and no line added since (a line of
    // the console itself or of the operator changes the count): every one is listed.
    TChat &chat = *session.GetChat();
    const uint64_t print = SubtreePrint(node);
    if (!chat.PhrasesPrint.Matches(print, chat.GetPhrasesCount())) {
        chat.PhrasesPrint.Forget();
        m_phraseHint = 0;
        ForEachChild(node, [&](int child) {
            if (m_tree.GetName(child) == "phrase")
                ReadPhrase(child, session);
        });
        chat.PhrasesPrint.Record(print, chat.GetPhrasesCount());
        if (m_events.HasChatForm(session))
            m_events.UpdateChatForm(session);
    }
}

void TUpdateReader::ReadPhrase(int node, TSession &session)
{
    TChat &chat = *session.GetChat();
    const std::string_view authorId = ChildText(node, "author");
    const std::string_view timestamp = ChildText(node, "ts");
    const std::string_view rawText = ChildText(node, "text");
    if (authorId.empty())
        return; // a line nobody can be named for

    // A line reported again is usually byte for byte the same, and the server reports a
    // chat's lines in the order we keep them: the line after the one the document's
    // previous line matched is tried first. Otherwise the chat's index of lines decides
    // (by author, time stamp and raw text, the plain texts only when the raw texts
    // differ), so reading many new lines stays linear.
    const int count = chat.GetPhrasesCount();
    if (m_phraseHint < count) {
        const TPhrase &next = chat.Phrases.GetPhrase(m_phraseHint);
        if (next.Timestamp == timestamp && next.GetAuthorId() == authorId &&
            DecodesOnceTo(rawText, next.Text)) {
            ++m_phraseHint;
            return;
        }
    }
    DecodeUrlInto(m_text, rawText, 1);
    const std::string author(authorId), stamp(timestamp);
    if (TAuthor *listedAuthor = chat.Authors.GetAuthorById(author)) {
        if (const TPhrase *listed = chat.Phrases.Find(listedAuthor, m_text, stamp)) {
            m_phraseHint = listed->GetIndex() + 1;
            return;
        }
    }
    const std::string text(m_text);

    if (!session.GetChatAuthorById(author))
        session.AddChatAuthor(author, kUnknownAuthor);
    TPhrase &phrase = session.AddChatPhrase(author, text, stamp);
    if (m_database.IsOpen())
        SaveRow(MakeDbPhraseRow(chat.ChatId, phrase));
    m_state.NewMessageMark = true;

    if (!m_events.HasChatForm(session))
        m_events.CreateChatForm(session, session.CharSetIndex,
                                session.GetChatAuthorNameById(kVisitorAuthorId));
    m_events.SetChatFormNewMessage(session, chat.GetPhrasesCount() > 2 && authorId == kVisitorAuthorId);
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
            if (ShowPopup(m_settings.UserLeftPopup) && PassesFilter(session))
                m_events.AddPopup({TPopupKind::UserLeft, session.Ip, "User has left",
                                   "Duration: " + session.GetDurationString("hh:mm:ss"),
                                   "Number of visit: " + std::to_string(session.Visits) +
                                       "; Pages viewed: " + std::to_string(session.GetVisitedPagesCount()),
                                   -1, session.SessionId});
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
        }
    }

    if (m_sessions.GetCount() > 0 &&
        (!m_state.CurrentSessionId || !m_sessions.GetSessionById(*m_state.CurrentSessionId)))
        m_state.CurrentSessionId = m_sessions.GetSession(0).SessionId;
}

void TUpdateReader::PlayMergeSound()
{
    if (!m_settings.SoundsOn)
        return;
    auto exists = [](const std::string &fileName) {
        return !fileName.empty() && QFileInfo(FromCodePage(fileName)).isFile();
    };
    if (m_state.ChatRequestMark && m_settings.ChatRequestPlay && exists(m_settings.ChatRequestSound))
        m_events.PlaySound(TSoundKind::ChatRequest, m_settings.ChatRequestSound);
    else if (m_state.NewMessageMark && m_settings.UserLeftPlay && exists(m_settings.NewMessageSound))
        m_events.PlaySound(TSoundKind::NewMessage, m_settings.NewMessageSound);
    else if (m_state.NewSessionMark && m_settings.NewUserPlay && exists(m_settings.NewUserSound))
        m_events.PlaySound(TSoundKind::NewUser, m_settings.NewUserSound);
}
