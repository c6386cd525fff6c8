// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reader's world, shared by its tests and the benchmarks: a recorder of everything
// the reader does to windows, small builders of update documents (and a whole site's),
// and the objects the reader works on, with the session database, the statistics and
// the settings in a temporary profile. Failures of the world itself are thrown as
// std::runtime_error (a test reports them as failures).
#include "chat/charsetclass.h"
#include "exchange/updatereader.h"
#include "model/sessions.h"
#include "storage/sessiondb.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "support/manualclock.h"
#include "util/datetime.h"

#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class TRecorder : public TReaderEvents
{
public:
    struct TOffline
    {
        std::string SessionId, Caption;
        TChatSnapshot Chat;
    };

    std::vector<TPopupData> Popups;
    int ClosedAllPopups = 0;
    std::vector<std::pair<TSoundKind, std::string>> Sounds;
    std::set<std::string> Forms;                                   // open chat windows, by session id
    std::vector<std::pair<std::string, std::string>> CreatedForms; // session id, caption
    std::map<std::string, bool> NewMessage;                        // last new-message state per window
    std::map<std::string, int> FormUpdates;
    std::vector<TOffline> Offline;
    int FilledSessionFields = 0, TreeUpdates = 0, ForcedUpdates = 0, ClearedConnections = 0;
    std::vector<std::string> DatabaseErrors;
    std::function<void()> OnPopup;

    void AddPopup(const TPopupData &popup) override
    {
        Popups.push_back(popup);
        if (OnPopup)
            OnPopup();
    }
    void CloseAllPopups() override { ++ClosedAllPopups; }
    void PlaySound(TSoundKind kind, const std::string &fileName) override
    {
        Sounds.emplace_back(kind, fileName);
    }
    bool HasChatForm(const TSession &session) override { return Forms.count(session.SessionId) > 0; }
    void CreateChatForm(TSession &session, int, const std::string &caption) override
    {
        Forms.insert(session.SessionId);
        CreatedForms.emplace_back(session.SessionId, caption);
    }
    void UpdateChatForm(TSession &session) override { ++FormUpdates[session.SessionId]; }
    void SetChatFormNewMessage(TSession &session, bool received) override
    {
        NewMessage[session.SessionId] = received;
    }
    void SetChatFormOffline(const std::string &sessionId, const std::string &caption,
                            TChatSnapshot chat) override
    {
        Forms.erase(sessionId);
        Offline.push_back({sessionId, caption, std::move(chat)});
    }
    void FillSessionFields() override { ++FilledSessionFields; }
    void UpdateSessionsTree() override { ++TreeUpdates; }
    void RequestForceUpdate() override { ++ForcedUpdates; }
    void ClearConnectionInformation() override { ++ClearedConnections; }
    void DatabaseError(const std::string &message) override { DatabaseErrors.push_back(message); }

    std::vector<TPopupKind> PopupKinds() const
    {
        std::vector<TPopupKind> kinds;
        for (const TPopupData &p : Popups)
            kinds.push_back(p.Kind);
        return kinds;
    }
    void ClearLog()
    {
        Popups.clear();
        Sounds.clear();
        CreatedForms.clear();
        NewMessage.clear();
        FormUpdates.clear();
        Offline.clear();
        DatabaseErrors.clear();
        ClosedAllPopups = FilledSessionFields = TreeUpdates = ForcedUpdates = ClearedConnections = 0;
    }
};

// --- Document builders -----------------------------------------------------------------

inline std::string Tag(const std::string &name, const std::string &content)
{
    return "<" + name + ">" + content + "</" + name + ">";
}
// A document with the root "ts" and the given sessions.
inline std::string Doc(const std::string &sessions, const std::string &ts = "20060307100000",
                       const std::string &extra = "")
{
    return "<?xml version=\"1.0\"?>\n<gls>" + Tag("ts", ts) + extra + "\n<ss>\n" + sessions +
           "</ss>\n</gls>\n";
}
// A session with "sid" and "ip" and whatever else the body holds.
inline std::string Sn(const std::string &id, const std::string &body = "", const std::string &ip = "10.0.0.1")
{
    return "<sn>" + id + "\n" + Tag("sid", id) + (ip.empty() ? "" : Tag("ip", ip)) + body + "</sn>\n";
}
inline std::string Page(const std::string &url, const std::string &ts, const std::string &timeon = "5")
{
    return Tag("page", Tag("url", url) + Tag("timeon", timeon) + Tag("ts", ts));
}
inline std::string Author(const std::string &id, const std::string &name)
{
    return Tag("author", Tag("id", id) + Tag("name", name));
}
inline std::string Phrase(const std::string &author, const std::string &ts, const std::string &text)
{
    return Tag("phrase", Tag("author", author) + Tag("ts", ts) + Tag("text", text));
}
inline std::string Chat(const std::string &id, const std::string &authors, const std::string &phrases)
{
    return Tag("chat", Tag("ch", "win") + Tag("id", id) + Tag("ut", "0") + Tag("authors", authors) +
                           Tag("phrases", phrases));
}

// A site of the given number of sessions: five pages each, and every tenth session chats
// with twenty lines (what the benchmarks measure). Each tick is a poll 2 s later: the
// server's time and the time on every visitor's current page have moved on.
std::string MakeSiteDocument(int sessions, int tick = 0);

// --- The reader with everything it works on ----------------------------------------------

class TReaderWorld
{
public:
    // Without a database the reader's rows go nowhere (the database stays closed).
    explicit TReaderWorld(bool withDatabase = true);
    ~TReaderWorld();

    // Parses the document (which must be well-formed) and merges it.
    void Merge(const std::string &document);
    TSession *Session(const std::string &id) const { return Sessions.GetSessionById(id); }
    // Rows of a table of the session database.
    int CountRows(const std::string &table);
    // A file that exists, for the sound settings.
    std::string SoundFile(const std::string &name);
    // Switches every popup on.
    void EnableAllPopups();

    QTemporaryDir Dir;
    TSessionList Sessions;
    std::unique_ptr<TSettings> Settings;
    TSessionDatabase Database;
    std::unique_ptr<TStatistic> Statistic;
    TCharSetList CharSets;
    TManualClock Clock;
    TRecorder Events;
    TConsoleState State;
    TUpdateParser Parser;
    std::unique_ptr<TUpdateReader> Reader;
};
