// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/chatsender.h"

#include "chat/TextToHTML.h"
#include "chat/charsetclass.h"
#include "exchange/pollrequest.h"
#include "util/debuglog.h"

namespace {
const char *const kSayPhrasePage = "/op/sayphrase.php";
const char *const kSendChatPage = "/op/sendchat.php";
constexpr size_t kTimestampLength = 14;
} // namespace

bool IsPhraseInputBlank(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    return true;
}

// Drops one trailing empty line only when there is more than one line, so {"hi", ""} gives "hi"
// while a single empty line gives an empty phrase; each kept line is converted with the sending
// character set (direction 1) before HTML encoding, and "<br />" goes only between lines.
std::string BuildPhrase(const std::vector<std::string> &lines, const TCharSetList &charSets, int charSetIndex)
{
    size_t count = lines.size();
    if (count > 1 && lines.back().empty())
        --count;
    std::string phrase;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            phrase += "<br />";
        phrase += TTextToHTML::EncodeText(charSets.ConvertEncoding(lines[i], charSetIndex, 1));
    }
    return phrase;
}

std::string ReplyText(const QByteArray &body)
{
    // The body's bytes are copied and then masked with 0x7F, so a byte such as 0xE9 becomes 0x69
    // ('i') rather than being dropped.
    std::string text(body.constData(), static_cast<size_t>(body.size()));
    for (char &c : text)
        c = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
    return text;
}

std::string TimestampOfReply(std::string_view reply)
{
    // A 20-character reply yields its last 14 characters; a reply of 10 or an empty one is
    // returned whole.
    return std::string(reply.size() > kTimestampLength ? reply.substr(reply.size() - kTimestampLength)
                                                       : reply);
}

bool IsTranscriptSent(std::string_view reply)
{
    return reply.find("code=A1") != std::string_view::npos;
}

std::string MailtoUrl(const std::string &visitorName, const std::string &email)
{
    if (email.empty())
        return {};
    // Only blanks are escaped; "<", ">" and "@" stay as they are. For example "Ann Lee" and "a@b"
    // give "mailto:Ann%20Lee%20<a@b>". An empty name still yields "mailto:%20<a@b>".
    std::string url = "mailto:";
    for (const char c : visitorName + " <" + email + ">") {
        if (c == ' ')
            url += "%20";
        else
            url += c;
    }
    return url;
}

TChatSender::TChatSender(TCommandChannel channel)
    : m_channel(std::move(channel)), m_alive(std::make_shared<bool>(true))
{
}

// Pending post callbacks hold only a weak pointer to this flag, so a reply that ends after
// destruction finds it false or expired and never reaches this object.
TChatSender::~TChatSender()
{
    *m_alive = false;
}

uint64_t TChatSender::SayPhrase(const std::string &sessionId, int32_t chatId, const std::string &phrase)
{
    // operator[] creates the session's queue on first use. Only the job that makes the queue one
    // long starts a post; later jobs wait for Finished to chain them. Tickets count up from 1
    // across all sessions.
    std::deque<TJob> &queue = m_queues[sessionId];
    const uint64_t ticket = m_nextTicket++;
    queue.push_back({ticket, chatId, phrase});
    if (queue.size() == 1)
        StartNext(sessionId);
    return ticket;
}

int TChatSender::PendingCount(const std::string &sessionId) const
{
    const auto it = m_queues.find(sessionId);
    return it == m_queues.end() ? 0 : static_cast<int>(it->second.size());
}

void TChatSender::StartNext(const std::string &sessionId)
{
    const TJob &job = m_queues[sessionId].front();
    // The login is read now, not when the line was said: a new login in between must
    // not send a stale server session.
    TStringList vars{"chatid=" + std::to_string(job.ChatId), "phrase=" + job.Phrase};
    m_channel.AddLoginVars(vars);
    DumpCommandVars(vars, "-sayphrase.txt");
    const THttpRequest request = m_channel.MakeRequest(kSayPhrasePage, vars);
    std::weak_ptr<bool> alive = m_alive;
    // The session id is captured by value, since by the time the reply comes the queue may have
    // been removed; Finished checks for that.
    m_channel.Post(request, [this, alive, sessionId](const THttpResult &result) {
        const auto lock = alive.lock();
        if (lock && *lock)
            Finished(sessionId, result);
    });
}

void TChatSender::Finished(const std::string &sessionId, const THttpResult &result)
{
    auto it = m_queues.find(sessionId);
    if (it == m_queues.end() || it->second.empty())
        return;
    std::deque<TJob> &queue = it->second;
    // On failure every queued ticket, the one on its way first, is collected and the queue is
    // erased before OnPhraseFailed runs, so a line said from inside the callback starts a fresh
    // queue with its own post.
    if (!result.Ok()) {
        DebugLogError("Message could not be sent: " + result.ErrorText());
        std::vector<uint64_t> tickets;
        for (const TJob &job : queue)
            tickets.push_back(job.Ticket);
        m_queues.erase(it);
        if (OnPhraseFailed)
            OnPhraseFailed(sessionId, tickets);
        return;
    }
    // The entry is erased before OnPhraseSent when nothing else waits, so PendingCount is already
    // 0 in the callback and a SayPhrase made there starts its own post; that is why more, taken
    // before the callback, decides whether StartNext runs here.
    const TJob done = std::move(queue.front());
    queue.pop_front();
    const bool more = !queue.empty();
    if (!more)
        m_queues.erase(it);
    // The line is filed with the encoded text and the server's time stamp, exactly as
    // the next update reports it, so that it is recognised there and not added twice.
    if (OnPhraseSent)
        OnPhraseSent(sessionId, done.Phrase, TimestampOfReply(ReplyText(result.Body)));
    // The queue is looked up again because the callback runs in between.
    if (more && m_queues.count(sessionId))
        StartNext(sessionId);
}

// Transcripts do not go through the per-session queues and get no ticket: each call posts at once.
void TChatSender::SendTranscript(int32_t chatId,
                                 std::function<void(bool sent, const std::string &reply)> done)
{
    TStringList vars{"chatid=" + std::to_string(chatId)};
    m_channel.AddLoginVars(vars);
    const THttpRequest request = m_channel.MakeRequest(kSendChatPage, vars);
    std::weak_ptr<bool> alive = m_alive;
    m_channel.Post(request, [alive, done = std::move(done)](const THttpResult &result) {
        const auto lock = alive.lock();
        if (!lock || !*lock)
            return;
        // A failed post counts as an empty reply.
        const std::string reply = result.Ok() ? ReplyText(result.Body) : std::string();
        DebugLogSend("SendTranscriptResult: " + reply);
        if (done)
            done(IsTranscriptSent(reply), reply);
    });
}
