// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The update reader: merges a parsed update document into the session list. It creates
// sessions that are new, updates known ones, records chat requests, chats and chat
// lines, removes sessions that are gone, saves new sessions and lines to the session
// database, counts new chats, and raises the operator's notifications through
// TReaderEvents.
//
// Texts that should be whole numbers ("setstatus", "visits", "request", the ids of a
// request and of a chat) may be anything: one that is not a whole number leaves the
// value it would replace unchanged (0 for a new session or request). A chat line whose
// author is not listed enters the author with the name "Unknown author" (what the chat
// shows for an unlisted author anyway); an author entry without id or name, and a line
// without an author id, are passed over. A failing database write is reported through
// TReaderEvents::DatabaseError and the merge goes on.
//
// A poll of a quiet site brings back, for almost every session, the very elements the
// reader has read before. The reader keeps on the model objects a fingerprint of each
// block it has read completely (a session's own fields, its pages, a chat's authors and
// its lines; see TReadPrint) and passes over a block whose fingerprint and list length
// are unchanged: every item in it is listed already, so reading it again would change
// nothing. Everything else (the chat's id, character set and typing mark, the database's
// chat id, requests, durations, removals, windows, popups and sounds) is done on every
// poll as always. A failed database batch and an ended chat make the next document be
// read in full.
#include "exchange/consolestate.h"
#include "exchange/readerevents.h"
#include "exchange/workingtree.h"
#include "storage/sessiondb.h"
#include "util/datetime.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

class TCharSetList;
class TChat;
class TClock;
class TFileMask;
class TSession;
class TSessionDatabase;
class TSessionList;
class TSettings;
class TStatistic;

// Gives the session its chat when it has none: a chat for the session's id with the
// operator login as the operator's author, counted as one more chat in the statistics.
// Returns the session's chat.
TChat &CreateNewChat(TSession &session, const TSettings &settings, TStatistic &statistic);

// Reads a whole number (optional sign, decimal digits, within 32 bits). False for
// anything else, the value left as it was.
bool ReadWholeNumber(std::string_view text, int32_t &value);

// Plain text of a server text that may hold HTML, in the console's code page.
std::string HtmlToPlainText(std::string_view html);

// The reader's limits, far above what any site sends; what lies beyond them in a document
// is not read (and what is listed already stays). "sn" elements of a document past the
// first kMaxDocumentSessions (a session that is listed but named only past them has gone);
// new pages of a session that lists kMaxSessionPages; new lines of a chat that holds
// kMaxSessionLines.
inline constexpr int kMaxDocumentSessions = 20'000;
inline constexpr int kMaxSessionPages = 10'000;
inline constexpr int kMaxSessionLines = 10'000;

class TUpdateReader
{
public:
    TUpdateReader(TSessionList &sessions, TSettings &settings, TSessionDatabase &database,
                  TStatistic &statistic, const TCharSetList &charSets, const TClock &clock,
                  TReaderEvents &events, TConsoleState &state);
    TUpdateReader(const TUpdateReader &) = delete;
    TUpdateReader &operator=(const TUpdateReader &) = delete;

    // Merges the parser's document into the session list. Re-entered while a merge
    // runs, it only re-sorts the list and rebuilds the tree. A failure still clears the
    // processing flag and travels to the caller; that merge then plays no sound and
    // does not rebuild the tree.
    void ProcessUpdatedTree(const TUpdateParser &parser);

    // Copies the parser's document into the working tree (empty unless the root has
    // a child).
    void DrawXML(const TUpdateParser &parser);
    const TWorkingTree &GetWorkingTree() const { return m_tree; }
    // Lets go of the last document (the working tree and the status index that refer to
    // it). The console calls it as the next poll begins: a reply of many sessions weighs
    // tens of megabytes, and the next one must not be received and parsed beside it.
    void ReleaseDocument();
    // Saves a line the operator said, once the server has taken it: the server's next
    // document lists it as a line the chat already holds, which is never saved again.
    // Refused, it waits with the other unsaved rows.
    void SaveOwnPhrase(int32_t chatId, const TPhrase &phrase);
    // Rows the database refused that are still held for a later write.
    size_t UnsavedRowCount() const { return m_unsavedRows.size(); }
    // What the last merge left unread for its limits, as a message (the first limit it
    // met); empty when it read the whole document.
    const std::string &LimitNote() const { return m_limitNote; }

    struct TSessionStatus
    {
        bool Present = false;    // a "sid" with the id
        bool Chatting = false;   // a "chat" in the "sn" with the id
        bool Requesting = false; // a "request" in the "sn" with the id
    };
    // The three flags of a session id in the working tree.
    TSessionStatus GetSessionStatus(const std::string &sessionId) const;

    // The reading steps, on nodes of the working tree.
    void ReadSession(int node);
    void ReadPages(int node, TSession &session);
    void ReadPage(int node, TSession &session);
    void ReadRequest(int node, TSession &session);
    void ReadChat(int node, TSession &session);
    // Writes the chat id and name to the session's row unless the row already holds them.
    void SaveChatId(TSession &session);
    void ReadAuthors(int node, TSession &session);
    void ReadAuthor(int node, TSession &session);
    void ReadPhrases(int node, TSession &session);
    void ReadPhrase(int node, TSession &session);

private:
    // The merge as a whole (updatereader.cpp).
    void MergeDocument();
    std::string NowStamp() const;

    // Finding sessions, their status flags and the removal pass (readersessions.cpp).
    // The listed session an "sn" names, or a new one (then also held by created).
    TSession *FindSession(std::string_view id, std::unique_ptr<TSession> &created);
    void PrefetchSessions(int node) const;
    void BuildStatusIndex() const;
    // The status flags of a listed session in the merge in progress.
    TSessionStatus StatusOf(const TSession &session) const;
    void RemoveGoneSessions();
    void HandOverChatWindow(TSession &session);

    // Reading a session's element (readersession.cpp): its fields and blocks, as far as
    // they changed; returns what the element holds (kElementHas...).
    uint8_t ReadSessionElement(int node, TSession &session, bool isNew);
    void ReadSessionChild(int child, TSession &session);
    void AddNewSession(std::unique_ptr<TSession> created);

    // The notification rules: popups, the marks that choose the sound, the sound
    // (readernotify.cpp).
    bool PassesFilter(const TSession &session) const;
    bool ShowPopup(bool kindSwitch) const;
    void NotifyChatRequest(const TSession &session);
    void NotifyNewSession(const TSession &session);
    void NotifyNewPage(const TSession &session);
    void NotifyUserLeft(const TSession &session);
    void PlayMergeSound();

    // The queue of unsaved rows (readerrows.cpp). Runs a database write; a failure is noted as the merge's
    // database error. True when the write went through.
    template <class F> bool SaveToDatabase(F &&save);
    // Saves a new session's or a new chat line's row; a row the database does not take
    // is kept and written again with the next merges (SaveUnsavedRows).
    using TDbRow = std::variant<TDbSessionRow, TDbPhraseRow>;
    void SaveRow(TDbRow row);
    void KeepUnsaved(TDbRow row);
    void SaveUnsavedRows();
    void WriteRow(const TDbRow &row);

    // Child nodes of a node: calls f(childIndex) for each, in document order.
    template <class F> void ForEachChild(int node, F &&f) const;
    // The text of the first child with this name, or the empty text.
    std::string_view ChildText(int node, std::string_view name) const;
    // Fingerprint of the subtree of a node (the node included): what the reader keeps
    // of a block it has read, to pass over the same block in the next document.
    uint64_t SubtreePrint(int node) const;

    TSessionList &m_sessions;
    TSettings &m_settings;
    TSessionDatabase &m_database;
    TStatistic &m_statistic;
    const TCharSetList &m_charSets;
    const TClock &m_clock;
    TReaderEvents &m_events;
    TConsoleState &m_state;

    TWorkingTree m_tree;
    // Status flags of every session id the working tree names, built from the tree when
    // first asked for.
    mutable std::unordered_map<std::string_view, TSessionStatus> m_status;
    mutable bool m_statusBuilt = false;
    // The number of the merge in progress (the sessions read in it carry it), and whether
    // the elements its sessions were read from give every session's status flags.
    uint64_t m_mergeNumber = 0;
    bool m_statusFromReads = false;
    // The server's time when the previous merge ended.
    TDateTime m_previousServerTime;
    // The blocks ("pages", "chat", "request") of the "sn" element being read.
    std::vector<int> m_blocks;
    // The "sn" elements read in the merge in progress, and the first limit it met.
    int m_sessionsRead = 0;
    std::string m_limitNote;
    void NoteLimit(std::string_view what);
    // The active filter mask of the merge in progress.
    const TFileMask *m_mask = nullptr;
    // Buffers that keep their memory from one element to the next: the id of the session
    // being read, a page address, a chat line.
    std::string m_id, m_url, m_text;
    // The listed sessions in the order the last merge read their elements (nullptr where
    // none survived it), for the merge that follows it while no session has left the list
    // meanwhile. The server names its sessions in the same order on every poll, whatever
    // order the windows sort the list in: the session the next "sn" names is looked for
    // there first (see FindSession).
    std::vector<TSession *> m_documentOrder, m_nextDocumentOrder;
    uint64_t m_documentOrderMerge = 0;
    uint64_t m_documentOrderRemovals = 0;
    // The index in m_documentOrder of the session the next "sn" is expected to name.
    int m_sessionHint = 0;
    // The session m_documentOrder holds at the index, or nullptr (also when a session has
    // left the list since it was made).
    TSession *DocumentOrderAt(int index) const;
    void KeepDocumentOrder(TSession &session);
    // Where the search for a listed chat line starts (see ReadPhrase).
    int m_phraseHint = 0;
    // The same for the pages of a session, and the keys of its pages when it has many
    // (see ReadPage).
    int m_pageHint = 0;
    bool m_usePageKeys = false;
    std::unordered_set<size_t> m_pageKeys;
    // The first database failure of the merge in progress (reported once).
    std::optional<std::string> m_databaseError;
    // Rows written in the merge's batch (kept until it is committed), and rows the
    // database has not taken yet, oldest first.
    std::vector<TDbRow> m_batchRows;
    std::deque<TDbRow> m_unsavedRows;
};
