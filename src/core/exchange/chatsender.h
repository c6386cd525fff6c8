// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chat window's two commands to the server: a line the operator says
// ("/op/sayphrase.php") and the transcript the server e-mails to the visitor
// ("/op/sendchat.php"), plus the pure rules around them (building the phrase, the
// reply's time stamp, success of a transcript, the "mailto:" address).
//
// Commands never wait: each request is posted and its outcome comes back later. Lines
// of one chat travel one at a time, in the order they were said, so that the server
// files them in that order; a line said while another is on its way waits for it. When
// a line fails, the lines queued behind it are not sent either (they would arrive
// before it) and all of them go back to the operator.
#include "exchange/httpclient.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TCharSetList;

using TStringList = std::vector<std::string>;

// How a command reaches the server: the console's engine provides all three (see
// MakeCommandChannel); tests give their own.
struct TCommandChannel
{
    // A command's request to a page with its variables and the common settings.
    std::function<THttpRequest(const std::string &page, TStringList vars)> MakeRequest;
    // Appends "user", "pass" and "PHPSESSID", as they stand when the request leaves.
    std::function<void(TStringList &vars)> AddLoginVars;
    // Posts; done runs on the window thread when the request has ended.
    std::function<void(const THttpRequest &, std::function<void(const THttpResult &)>)> Post;
};

// True when the input holds nothing but blanks, line breaks and control characters.
bool IsPhraseInputBlank(std::string_view text);

// The phrase of the input's lines (as the box displays them): each line converted with
// the character set for sending, then HTML-encoded; lines joined with "<br />". An
// empty last line (a trailing line break) adds nothing.
std::string BuildPhrase(const std::vector<std::string> &lines, const TCharSetList &charSets,
                        int charSetIndex);

// The reply as text, with the top bit of every byte cleared (the server answers in
// 7-bit ASCII).
std::string ReplyText(const QByteArray &body);
// The line's time stamp: the reply's last 14 characters (all of it when shorter).
std::string TimestampOfReply(std::string_view reply);
// The server has sent the transcript when its reply holds "code=A1" anywhere.
bool IsTranscriptSent(std::string_view reply);

// "mailto:" + name + " <" + address + ">", every blank as "%20"; empty when there is no
// address.
std::string MailtoUrl(const std::string &visitorName, const std::string &email);

class TChatSender
{
public:
    explicit TChatSender(TCommandChannel channel);
    TChatSender(const TChatSender &) = delete;
    TChatSender &operator=(const TChatSender &) = delete;
    ~TChatSender();

    // A line went out: the server filed it under this time stamp.
    std::function<void(const std::string &sessionId, const std::string &phrase, const std::string &timestamp)>
        OnPhraseSent;
    // A line could not be sent. tickets: that line and the ones queued behind it, in the
    // order they were said; none of them reached the server.
    std::function<void(const std::string &sessionId, const std::vector<uint64_t> &tickets)> OnPhraseFailed;

    // Queues the phrase for the chat and returns its ticket.
    uint64_t SayPhrase(const std::string &sessionId, int32_t chatId, const std::string &phrase);
    // Lines of the session said but not yet answered (the one on its way included).
    int PendingCount(const std::string &sessionId) const;

    // Asks the server to e-mail the transcript; done gets whether it did and the reply
    // (empty when the request failed).
    void SendTranscript(int32_t chatId, std::function<void(bool sent, const std::string &reply)> done);

private:
    struct TJob
    {
        uint64_t Ticket = 0;
        int32_t ChatId = 0;
        std::string Phrase;
    };
    void StartNext(const std::string &sessionId);
    void Finished(const std::string &sessionId, const THttpResult &result);

    TCommandChannel m_channel;
    // Per session: the line on its way first, then those waiting.
    std::map<std::string, std::deque<TJob>> m_queues;
    uint64_t m_nextTicket = 1;
    // Cleared on destruction, so that a reply arriving afterwards touches nothing.
    std::shared_ptr<bool> m_alive;
};
