// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/readerdispatcher.h"
#include "model/sessions.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Every call a listener gets, in order, across all listeners of a test.
using TLog = std::vector<std::string>;

// Records each request the dispatcher passes to the update cycle in the shared log.
struct TCycle : TUpdateCycle
{
    TLog &log;
    explicit TCycle(TLog &l) : log(l) {}
    void RequestForceUpdate() override { log.push_back("cycle:force"); }
    void ClearConnectionInformation() override { log.push_back("cycle:logout"); }
    void DatabaseError(const std::string &m) override { log.push_back("cycle:db " + m); }
    void SortSessions() override { log.push_back("cycle:sort"); }
};

// One object that implements all four listener kinds. Its log entries carry its name, so the log
// shows the order across listeners.
struct TWindow : TSessionViewListener, TPopupListener, TSoundListener, TChatWindowListener
{
    TLog &log;
    std::string name;
    bool hasChat = false;
    // Runs after the popup is logged, which lets a test change subscriptions while a dispatch is
    // in progress.
    std::function<void()> onPopup;
    TWindow(TLog &l, std::string n) : log(l), name(std::move(n)) {}
    void Note(const std::string &what) { log.push_back(name + ":" + what); }

    void UpdateSessionsTree() override { Note("tree"); }
    void FillSessionFields() override { Note("details"); }
    void RefreshTick() override { Note("tick"); }
    void AddPopup(const TPopupData &p) override
    {
        Note("popup " + p.Title);
        if (onPopup)
            onPopup();
    }
    void CloseAllPopups() override { Note("close popups"); }
    void PlaySound(TSoundKind, const std::string &file) override { Note("sound " + file); }
    // Logs that it was asked and answers with hasChat.
    bool HasChatForm(const TSession &) override
    {
        Note("has chat");
        return hasChat;
    }
    void CreateChatForm(TSession &s, int, const std::string &c) override
    {
        Note("create " + s.SessionId + c);
    }
    void UpdateChatForm(TSession &s) override { Note("update " + s.SessionId); }
    void SetChatFormNewMessage(TSession &s, bool) override { Note("new line " + s.SessionId); }
    void SetChatFormOffline(const std::string &id, const std::string &caption,
                            const TChatSnapshot &chat) override
    {
        Note("offline " + id + " " + caption + " " + std::to_string(chat.ChatId));
    }

    // The casts pick the Subscribe overload for each listener kind.
    void SubscribeAll(TReaderDispatcher &d)
    {
        d.Subscribe(static_cast<TSessionViewListener &>(*this));
        d.Subscribe(static_cast<TPopupListener &>(*this));
        d.Subscribe(static_cast<TSoundListener &>(*this));
        d.Subscribe(static_cast<TChatWindowListener &>(*this));
    }
};

} // namespace

TEST(ReaderDispatcher, EachEventReachesTheListenersOfItsKindInOrderAndTheCycleItsRequests)
{
    TLog log;
    TCycle cycle(log);
    TReaderDispatcher d(cycle);
    TWindow a(log, "a"), b(log, "b");

    // Nobody listens: nothing happens, the list is still sorted, no chat window exists.
    TSession session("s1");
    // With no listeners, the popup reaches nobody. UpdateSessionsTree leaves only the cycle's sort
    // in the log, and HasChatForm is false.
    d.AddPopup({});
    d.UpdateSessionsTree();
    EXPECT_FALSE(d.HasChatForm(session));
    EXPECT_EQ(log, TLog{"cycle:sort"});
    log.clear();

    a.SubscribeAll(d);
    d.Subscribe(static_cast<TPopupListener &>(b));
    // Subscribing a listener a second time does not add a second call.
    d.Subscribe(static_cast<TPopupListener &>(a)); // again: still called once
    d.Subscribe(static_cast<TChatWindowListener &>(b));
    b.hasChat = true;

    TPopupData popup;
    popup.Title = "Ann";
    TChatSnapshot chat;
    chat.ChatId = 9;
    d.AddPopup(popup);
    d.PlaySound(TSoundKind::NewUser, "ding.wav");
    // The log shows both a (false) and b (true) being asked, in subscription order, and the result
    // is true.
    EXPECT_TRUE(d.HasChatForm(session));
    d.CreateChatForm(session, 0, " Ann");
    d.SetChatFormOffline("s1", "Ann(Offline)", chat);
    d.UpdateSessionsTree();
    d.FillSessionFields();
    d.RefreshTick();
    d.RequestForceUpdate();
    d.ClearConnectionInformation();
    d.DatabaseError("disk full");
    // Popups follow subscription order, a before b. Sound and session-view events reach only a.
    // With a session-view listener present, UpdateSessionsTree logs no cycle:sort, and the last
    // three calls go to the cycle.
    EXPECT_EQ(log, (TLog{"a:popup Ann", "b:popup Ann", "a:sound ding.wav", "a:has chat", "b:has chat",
                         "a:create s1 Ann", "b:create s1 Ann", "a:offline s1 Ann(Offline) 9",
                         "b:offline s1 Ann(Offline) 9", "a:tree", "a:details", "a:tick", "cycle:force",
                         "cycle:logout", "cycle:db disk full"}));

    // A listener that leaves hears nothing more; the others still do.
    log.clear();
    // After these removals, CloseAllPopups reaches only b and UpdateChatForm reaches only a.
    d.Unsubscribe(static_cast<TPopupListener &>(a));
    d.Unsubscribe(static_cast<TChatWindowListener &>(b));
    d.CloseAllPopups();
    d.UpdateChatForm(session);
    EXPECT_EQ(log, (TLog{"b:close popups", "a:update s1"}));
}

TEST(ReaderDispatcher, ListenersMayComeAndGoWhileTheyAreCalled)
{
    TLog log;
    TCycle cycle(log);
    TReaderDispatcher d(cycle);
    TWindow a(log, "a"), b(log, "b"), c(log, "c");
    for (TWindow *w : {&a, &b})
        d.Subscribe(static_cast<TPopupListener &>(*w));
    // a's popup closes b (which is not called any more) and opens c (called from the
    // next popup on); a popup raised from inside a popup reaches everyone subscribed.
    bool nested = false;
    // During the first popup, a removes b before b's turn, so b is skipped. It also adds c, and
    // the nested popup raised here reaches both a and c.
    a.onPopup = [&] {
        d.Unsubscribe(static_cast<TPopupListener &>(b));
        d.Subscribe(static_cast<TPopupListener &>(c));
        if (!nested) {
            nested = true;
            TPopupData inner;
            inner.Title = "inner";
            d.AddPopup(inner);
        }
    };
    TPopupData popup;
    popup.Title = "1";
    d.AddPopup(popup);
    // The outer popup never reaches c, which was added while it was being dispatched.
    EXPECT_EQ(log, (TLog{"a:popup 1", "a:popup inner", "c:popup inner"}));
    log.clear();
    popup.Title = "2";
    d.AddPopup(popup);
    // By the second popup, the listeners are a and c, in that order.
    EXPECT_EQ(log, (TLog{"a:popup 2", "c:popup 2"}));
}
