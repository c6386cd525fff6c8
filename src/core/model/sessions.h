// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The console's picture of the site's current visitors: the session list, each session
// with its pages, its chat request and, once a chat has begun, its chat.
#include "model/ChatClass.h"
#include "model/filemask.h"
#include "model/pages.h"
#include "model/readprint.h"
#include "util/datetime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TClock;
class TSessionList;

// The order of the session list; the console keeps these in its settings store and
// passes the values in force when it sorts.
struct TSessionSortSettings
{
    // Chatting sessions first, then requesting ones, then the rest by state code.
    bool SortSessionsByState = true;
    // 0 Ip, 1 Visits, 2 page count, 3 Duration, 4 ReferrerHost; other values: none.
    int SessionsSortColumn = 3;
    // 1 reverses the column order (never the state order or the tie-breaks).
    int SessionsSortDirection = 0;
};

// A visitor's chat request.
class TRequest
{
public:
    // The server's number of the request; 0 means no open request.
    int32_t RequestId = 0;
    std::string Name;
    std::string Email;
    std::string Question;

    bool IsRequesting() const { return RequestId != 0; }
};

inline constexpr const char *kDirectRequest = "Direct request";

class TSession
{
public:
    // The id is fixed for the session's life: the list finds sessions by it.
    explicit TSession(std::string sessionId = std::string());
    ~TSession();
    TSession(const TSession &) = delete;
    TSession &operator=(const TSession &) = delete;

    const std::string SessionId;

    // First what the reader looks at for every session on every poll, so that it shares
    // few cache lines. Reader bookkeeping: what the reader last read completely of this
    // session (see TReadPrint), its own fields (every child of its element but the
    // pages, the chat and the request) and its pages; the number of the merge that last
    // read the session's element and what that element held (the reader's flags).
    TReadPrint FieldsPrint;
    TReadPrint PagesPrint;
    uint64_t ReadMergeNumber = 0;
    uint8_t ReadElementFlags = 0;
    // Seconds from StartTime to the latest server time.
    int32_t Duration = 0;
    // Where that element stood among the document's "sn" elements (counted from 0).
    int32_t ReadPosition = -1;

private:
    std::unique_ptr<TRequest> m_request;
    std::unique_ptr<TChat> m_chat;

public:
    // Start of the session (server clock).
    TDateTime StartTime;
    TPages Pages;
    // "2" marks a visitor who is offline.
    std::string State;
    std::string Ip;
    std::string Country;
    std::string UserAgent;
    std::string FirstRefer;
    std::string SessionRefer;
    // Host of FirstRefer, or "Direct request" (see ParseRefer).
    std::string ReferrerHost;
    // Search words of a search engine referrer, still URL-encoded.
    std::string SearchPhrase;
    // The texts the reader decoded FirstRefer, SessionRefer and UserAgent from, so that
    // an unchanged text is not decoded again.
    std::string ReceivedFirstRefer;
    std::string ReceivedSessionRefer;
    std::string ReceivedUserAgent;
    int32_t Visits = 0;
    // Index into the character set list used for this session's chat.
    int32_t CharSetIndex = 0;
    // What the reader last wrote to this session's database row as its chat (start time,
    // chat id, chat name), so that an unchanged chat is not written again on every poll.
    bool DbChatSaved = false;
    TDateTime DbSavedStartTime;
    int32_t DbSavedChatId = 0;
    std::string DbSavedChatName;
    bool Invited = false;
    bool ExpandSession = true;
    bool ExpandPages = false;

    // The chat request record (nullptr until the reader adds one).
    TRequest *GetRequest() const { return m_request.get(); }
    // Replaces the request (nullptr removes it).
    TRequest *SetRequest(std::unique_ptr<TRequest> request);
    // The chat (nullptr until a chat begins; it stays, with ChatId 0, after it ended).
    TChat *GetChat() const { return m_chat.get(); }
    // Replaces the chat (nullptr removes it); the owning list keeps count of chats.
    TChat *SetChat(std::unique_ptr<TChat> chat);
    // Creates the chat of this session with the operator login as author.
    TChat &CreateChat(const std::string &operatorLogin);

    int AddPage(std::unique_ptr<TPage> page) { return Pages.Add(std::move(page)); }
    bool IsPageListed(const TPage &page) const { return Pages.IsPageListed(page); }
    int GetVisitedPagesCount() const { return Pages.GetCount(); }
    std::string GetVisitedPageUrl(int index) const { return Pages.GetPageUrl(index); }
    std::string GetVisitedPageTimeon(int index) const
    {
        return index == Pages.GetCount() - 1 ? GetLastVisitedPageTimeon() : Pages.GetPageTimeon(index);
    }
    // "unknown page" ("--") when there is no page.
    std::string GetFirstVisitedPageUrl() const { return Pages.GetPageUrl(0); }
    std::string GetLastVisitedPageUrl() const { return Pages.GetPageUrl(Pages.GetCount() - 1); }
    // The last page's value follows Duration (see TPages::GetLastPageTimeon).
    std::string GetLastVisitedPageTimeon() const { return Pages.GetLastPageTimeon(Duration); }
    void UpdatePagesTimeonValues() { Pages.UpdateTimeOnValues(Duration, StartTime); }
    // Duration as a time of day in the format ("hh:mm:ss"); a day or more wraps round.
    std::string GetDurationString(const std::string &format) const;

    bool IsRequestPresent() const { return m_request != nullptr; }
    bool IsRequesting() const { return m_request && m_request->IsRequesting(); }
    bool IsChatPresent() const { return m_chat != nullptr; }
    bool IsChatting() const { return m_chat && m_chat->IsChatting(); }

    // These require a chat; without one they raise the assertion error.
    TAuthor &AddChatAuthor(const std::string &id, const std::string &name);
    TPhrase &AddChatPhrase(const std::string &authorId, const std::string &text,
                           const std::string &timestamp);
    TPhrase &AddChatSystemPhrase(const std::string &text, const std::string &timestamp);
    TPhrase &AddChatSystemPhrase(const std::string &text, const std::string &timestamp, const TClock &clock);
    bool IsChatPhraseListed(TAuthor *author, const std::string &text, const std::string &timestamp) const;
    bool IsChatPhraseListed(const std::string &authorId, const std::string &text,
                            const std::string &timestamp) const;
    TAuthor *GetChatAuthorById(const std::string &id) const;
    std::string GetChatAuthorNameById(const std::string &id) const;
    int32_t GetChatId() const;
    std::string GetChatName() const;

    // Ends the chat, when there is one.
    void FinishChat();
    // Forgets the reader's bookkeeping of the session and its chat: the next document
    // is read in full.
    void ForgetReadPrints()
    {
        FieldsPrint.Forget();
        PagesPrint.Forget();
        if (m_chat)
            m_chat->ForgetReadPrints();
    }

    // A session without pages passes every mask; otherwise one of its page URLs must
    // match the file-name mask.
    bool IsFiltered(const std::string &mask) const;
    bool IsFiltered(const TFileMask &mask) const;
    // Sets ReferrerHost and SearchPhrase from a referrer.
    void ParseRefer(const std::string &referrer);

private:
    friend class TSessionList;
    TChat &RequireChat() const;

    // The list that owns the session, told when the session gains or loses its chat.
    TSessionList *m_owner = nullptr;
};

class TSessionList
{
public:
    TSessionList() = default;
    ~TSessionList();
    TSessionList(const TSessionList &) = delete;
    TSessionList &operator=(const TSessionList &) = delete;

    // Appends the session and returns its index; a missing session raises the assertion
    // error.
    int Add(std::unique_ptr<TSession> session);
    void Clear();
    // Removes and destroys the session; an invalid index raises the assertion error.
    void Delete(int index);
    int GetCount() const { return static_cast<int>(m_items.size()); }
    // An invalid index raises the assertion error.
    TSession &GetSession(int index) const;
    // The session whose id equals the id exactly (the last such one), or nullptr.
    // Constant time: the list keeps an index by id.
    TSession *GetSessionById(const std::string &id) const;
    // Whether no other session carries the id of the session at the index, so that it is
    // the one GetSessionById gives for it. Constant time.
    bool HasUniqueId(int index) const
    {
        return m_sharedIds == 0 || GetSessionById(GetSession(index).SessionId) == &GetSession(index);
    }
    // Whether any two sessions carry the same id. Constant time.
    bool HasSharedIds() const { return m_sharedIds > 0; }
    // A number that changes whenever sessions change their places in the list (sorting,
    // deleting, clearing; not appending).
    uint64_t GetOrderVersion() const { return m_orderVersion; }
    // A number that changes whenever sessions leave the list (deleting, clearing), so
    // that whoever keeps pointers to sessions knows when they may have gone.
    uint64_t GetRemovalVersion() const { return m_removalVersion; }
    // Number of sessions that pass the file-name mask.
    int CountFiltered(const std::string &mask) const;
    // Whether any session has a chat, also an ended one. Constant time.
    bool IsChatsPresent() const { return m_chatCount > 0; }
    // An unknown session id raises the assertion error.
    void SetCharSetIndex(const std::string &sessionId, int index);
    // Sorts with CompareStates (unstable). A list already in order is left as it is (its
    // order version stays); one nearly in order costs little more than a pass over it.
    void Sort(const TSessionSortSettings &settings = TSessionSortSettings());

    // Iteration in list order (for loops over every session).
    auto begin() const { return m_items.cbegin(); }
    auto end() const { return m_items.cend(); }

private:
    friend class TSession;
    struct TIndexEntry
    {
        TSession *session;
        int count; // sessions listed with this id (more than one only by mistake)
    };

    std::vector<std::unique_ptr<TSession>> m_items;
    std::unordered_map<std::string, TIndexEntry> m_byId;
    // Sessions listed with an id an earlier listed session carries as well.
    int m_sharedIds = 0;
    int m_chatCount = 0;
    uint64_t m_orderVersion = 0;
    uint64_t m_removalVersion = 0;
};

// -1 when x < y, 1 when x > y, else 0.
int CompareInteger(int64_t x, int64_t y);
// Chatting first, then requesting, then by State (ordinal).
int CompareByState(const TSession &a, const TSession &b);
// The session order: negative puts a before b. The same session, or a missing one,
// gives 0. Writes the compared sessions and the result to the debug log when it is on.
int CompareStates(const TSession *a, const TSession *b,
                  const TSessionSortSettings &settings = TSessionSortSettings());
