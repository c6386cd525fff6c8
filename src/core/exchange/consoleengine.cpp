// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/consoleengine.h"

#include "model/ChatClass.h"
#include "storage/settings.h"
#include "storage/statistics.h"
#include "util/codepage.h"
#include "util/debuglog.h"
#include "util/decompress.h"
#include "util/utils.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char *const kPollPage = "/op/w.php?";
constexpr int kForcedIntervalMs = 250;
constexpr int kChatIntervalSeconds = 7;
} // namespace

TConsoleEngine::TConsoleEngine(TSettings &settings, TSessionDatabase &database, TStatistic &statistic,
                               const TCharSetList &charSets, const TClock &clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_database(database), m_statistic(statistic), m_clock(clock),
      m_cookies(std::make_unique<TCookieStore>()), m_http(m_cookies.get()), m_updater(clock),
      m_dispatcher(*this),
      m_reader(m_sessions, settings, database, statistic, charSets, clock, m_dispatcher, m_state)
{
    m_updateTimer.setSingleShot(false);
    m_updateTimer.setInterval(15000);
    connect(&m_updateTimer, &QTimer::timeout, this, [this] { UpdateTimerTimer(); });

    // The start-up status is wanted, not confirmed: "Connecting..." until the server
    // answers (offline stays offline).
    // A number the settings file cannot mean starts online, the setting's default.
    m_state.OperatorStatus =
        ConnectingTo(StatusFromCode(m_settings.StatusOnStartup).value_or(TOperatorStatus::Online));
    SetUpdateTimerInterval(0);

    m_updater.OnBeginUpdate = [this](TGlsHttpUpdater &u) { UpdaterOnBeginUpdateHandler(u); };
    m_updater.OnEndUpdate = [this](TGlsHttpUpdater &u) { UpdaterOnEndUpdateHandler(u); };
    m_updater.SetUseEncoding(true);
    m_updater.ForceEncodedResponse = true;

    m_failureCount = 0;
    SetStatus(m_state.OperatorStatus, true);
}

TConsoleEngine::~TConsoleEngine()
{
    DisableTimers();
    TerminateThreads();
}

void TConsoleEngine::SetChatInputQuery(const TChatInputQuery *chatInput)
{
    m_chatInput = chatInput;
}

void TConsoleEngine::Start()
{
    m_updateTimer.start();
}

TRequestSettings TConsoleEngine::GetRequestSettings() const
{
    return ReadRequestSettings(m_settings);
}

// ---- Operator status -------------------------------------------------------------------

void TConsoleEngine::SetStatus(TOperatorStatus status, bool apply)
{
    if (!IsConfirmedOnline(m_state.OperatorStatus)) {
        ClearConnectionInformation();
        if (m_state.OperatorStatus == TOperatorStatus::Offline)
            m_failureCount = 0;
    }
    m_state.OperatorStatus = status;
    m_whatToSend.Set("SetOperatorStatus", std::to_string(StatusCode(status)));
    if (!apply)
        return;
    if (status == TOperatorStatus::Offline) {
        m_failureCount = 0;
        ClearSessions();
        m_dispatcher.UpdateSessionsTree();
        Q_EMIT StatusBarMessage(QString());
        m_lastUpdateSuccess = true;
    }
    RequestForceUpdate();
    Q_EMIT StatusChanged(status);
}

// ---- Update cycle ------------------------------------------------------------------------

void TConsoleEngine::UpdateTimerTimer()
{
    m_pollRequestedWhileBusy = true;
    m_forceUpdatePending = false;
    if (m_updater.IsSuspended() && !m_updater.IsTerminated()) {
        m_pollRequestedWhileBusy = false;
        if (m_updateTimer.isActive())
            m_updateTimer.start(); // the count starts afresh
        m_updater.Resume();
    }
    SetUpdateTimerInterval(m_sessions.IsChatsPresent() ? kChatIntervalSeconds : m_settings.RefreshInterval);
}

void TConsoleEngine::SetUpdateTimerInterval(int n)
{
    if (m_forceUpdatePending) {
        ArmTimer(kForcedIntervalMs);
        return;
    }
    int v = n == 0 ? m_settings.RefreshInterval : n;
    // Settings that were never loaded hold 0: that must not become a 0 ms poll storm.
    if (v <= 0)
        v = 15;
    ArmTimer(v < 1000 ? v * 1000 : v);
}

void TConsoleEngine::ArmTimer(int ms)
{
    // Changing the interval of a running timer restarts its count; leave an unchanged
    // timer alone.
    if (m_updateTimer.interval() != ms)
        m_updateTimer.setInterval(ms);
}

void TConsoleEngine::RequestForceUpdate()
{
    m_forceUpdatePending = true;
    if (!m_isUpdating)
        SetUpdateTimerInterval(0);
}

// ---- Poll --------------------------------------------------------------------------------

void TConsoleEngine::AddPostVarsToStringList(TStringList &lines) const
{
    const TRequestSettings settings = GetRequestSettings();
    AddChatTypeVarsToStringList(lines, m_sessions, m_chatInput);
    AddSendUrlsVarsToStringList(lines, m_sendUrls);
    AddWhatToSendToStringList(lines, m_whatToSend);
    AddLoginVarsToStringList(lines, m_phpSessionId, settings);
    AddTimestampVarToStringList(lines, m_state.LastServerTime);
    AddPhpSessionIdVarToList(lines, m_phpSessionId);
}

void TConsoleEngine::UpdaterOnBeginUpdateHandler(TGlsHttpUpdater &updater)
{
    m_isUpdating = true;
    m_currentUpdateError.clear();
    // The last reply has been merged: its storage goes before the next one comes.
    m_reader.ReleaseDocument();
    Q_EMIT UpdateStarted();

    const TRequestSettings settings = GetRequestSettings();
    updater.SetUrl(settings.PageUrl(kPollPage));
    updater.PhpSessionId = m_phpSessionId;
    updater.ProxySettings = settings.PollProxy();
    updater.TimeoutMs = settings.TimeoutMs();
    updater.AllowCookies = true;
    updater.UserAgent = "W";
    updater.ContentType.clear();
    updater.ContentLength = -1;
    updater.Connection = "close";

    if (m_phpSessionId.empty()) {
        m_state.LastServerTime = TDateTime();
        m_whatToSend.Set("SetOperatorStatus", std::to_string(StatusCode(m_state.OperatorStatus)));
    }
    updater.PostVars.clear();
    AddPostVarsToStringList(updater.PostVars);
    updater.SetReplyParser([testInput = m_testInputFile](std::string reply, TUpdateParser &parser) {
        return ParsePollReply(std::move(reply), parser, testInput);
    });
    m_sentPushCount = m_sendUrls.Count();
    m_sentWhatToSend = m_whatToSend.Lines();
    m_pollConnection = m_connection;
}

std::string ReadTestInput(const QString &fileName, size_t maxSize, std::string &text)
{
    text.clear();
    // Opened without waiting (a named pipe with no writer would block the poll for
    // good), then looked at: only a regular file is read.
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    struct stat info = {};
    std::string problem;
    if (::fstat(fd, &info) != 0)
        problem = std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        problem = "not a regular file";
    else if (static_cast<uint64_t>(info.st_size) > maxSize)
        problem = "larger than a reply may be";
    // The file may grow while it is read: at most one byte more than allowed is read.
    char piece[65536];
    while (problem.empty()) {
        const size_t want = std::min(sizeof piece, maxSize + 1 - text.size());
        const ssize_t got = ::read(fd, piece, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            problem = std::strerror(errno);
        else if (got == 0)
            break;
        else
            text.append(piece, static_cast<size_t>(got));
        if (text.size() > maxSize)
            problem = "larger than a reply may be";
    }
    ::close(fd);
    if (!problem.empty())
        text.clear();
    return problem;
}

TReplyParse ParsePollReply(std::string reply, TUpdateParser &parser, const QString &testInputFile)
{
    parser.Clear();
    if (reply.empty())
        return TReplyParse::Empty;
    if (!testInputFile.isEmpty()) {
        // A test aid: the file replaces the reply. One that cannot be used leaves the
        // server's reply as it came.
        std::string text;
        const std::string problem = ReadTestInput(testInputFile, kMaxInflatedSize, text);
        if (problem.empty())
            reply = std::move(text);
        else
            std::fprintf(stderr, "convowick: test input %s: %s; the server's reply is used\n",
                         QFile::encodeName(testInputFile).constData(), problem.c_str());
    }
    // The parser reads the reply in place: its buffer moves in, no copy is made.
    if (!parser.Parse(std::move(reply))) {
        parser.Clear();
        return TReplyParse::Malformed;
    }
    return TReplyParse::Parsed;
}

std::string DocumentLimitMessage(uint8_t cut, const std::string &readerNote)
{
    const std::string head = "Part of the server's reply was ignored: ";
    if (cut & kCutElements)
        return head + "more than " + std::to_string(kMaxDocumentElements) + " elements.";
    if (cut & kCutChildren)
        return head + "more than " + std::to_string(kMaxElementChildren) + " entries in one list.";
    if (!readerNote.empty())
        return readerNote;
    if (cut & kCutText)
        return head + "a text longer than " + std::to_string(kMaxFieldLength / 1024) + " KiB (" +
               std::to_string(kMaxChatLineLength / 1024) + " KiB for a chat line).";
    return {};
}

void TConsoleEngine::TakeParsedReply(const TGlsHttpUpdater &updater)
{
    switch (updater.GetReplyParse()) {
    case TReplyParse::Empty:
        m_currentUpdateError = "Empty results received.";
        break;
    case TReplyParse::Malformed:
        m_currentUpdateError = "Bad results reseived. Ignoring...";
        ClearConnectionInformation();
        break;
    case TReplyParse::Parsed:
        if (updater.GetParser().IsErrorDocument()) {
            ClearConnectionInformation();
            // The server's message, as one line: its text may be as long as a reply.
            m_currentUpdateError = MessageLine(updater.GetParser().RootTextView());
        }
        break;
    case TReplyParse::NotParsed:
        break;
    }
}

void TConsoleEngine::UpdaterOnEndUpdateHandler(TGlsHttpUpdater &updater)
{
    const TOperatorStatus statusBefore = m_state.OperatorStatus;
    if (updater.GetSuccess()) {
        m_currentUpdateError.clear();
        // What the poll carried has been delivered. Pushes and status lines queued while
        // it ran go with the next poll.
        m_sendUrls.DeleteFirst(m_sentPushCount);
        m_whatToSend.Remove(m_sentWhatToSend);
        m_failureCount = 0;
        // A login dropped while the poll ran (the operator changed the status from
        // offline) stays dropped: the next poll logs in again.
        if (m_pollConnection == m_connection)
            m_phpSessionId = updater.PhpSessionId;
        TakeParsedReply(updater);
        try {
            m_statistic.IncreaseTraffic(updater.GetLastReceived());
        } catch (const std::exception &e) {
            // Counting must never cost a poll its result.
            DebugLogError(std::string("Traffic statistics: ") + e.what());
        }
        try {
            m_reader.ProcessUpdatedTree(updater.GetParser());
            if (m_currentUpdateError.empty())
                m_currentUpdateError =
                    DocumentLimitMessage(updater.GetParser().GetCut(), m_reader.LimitNote());
        } catch (const std::exception &e) {
            m_currentUpdateError = e.what();
            DebugLogError(std::string("Exception: ") + e.what());
        }
    } else {
        m_currentUpdateError = updater.GetErrorText();
        ++m_failureCount;
        if (m_failureCount >= 3) {
            ClearConnectionInformation();
            SetStatus(ConnectingTo(m_state.OperatorStatus), false);
        }
    }

    SetUpdateTimerInterval(m_sessions.IsChatsPresent() ? kChatIntervalSeconds : m_settings.RefreshInterval);
    m_lastUpdateSuccess = m_currentUpdateError.empty();
    const QString message = FromCodePage(m_currentUpdateError);
    Q_EMIT StatusBarMessage(message);
    if (m_state.OperatorStatus != statusBefore)
        Q_EMIT StatusChanged(m_state.OperatorStatus);
    m_isUpdating = false;
    Q_EMIT UpdateFinished(m_lastUpdateSuccess, message);

    if (m_pollRequestedWhileBusy && !m_followUpQueued) {
        // The follow-up starts once the updater is idle again, right after this handler.
        m_followUpQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_followUpQueued = false;
                if (m_pollRequestedWhileBusy)
                    UpdateTimerTimer();
            },
            Qt::QueuedConnection);
    }
}

void TConsoleEngine::DatabaseError(const std::string &message)
{
    DebugLogError("Database error: " + message);
    Q_EMIT StatusBarMessage(FromCodePage(message));
}

void TConsoleEngine::SortSessions()
{
    m_sessions.Sort();
}

void TConsoleEngine::ClearConnectionInformation()
{
    m_state.LastServerTime = TDateTime();
    m_phpSessionId.clear();
    ++m_connection;
    m_cookies->Clear();
}

// ---- Commands ------------------------------------------------------------------------------

void TConsoleEngine::ReadHTTPSettings(THttpRequest &request) const
{
    const TRequestSettings settings = GetRequestSettings();
    request.Proxy = settings.CommandProxy();
    request.TimeoutMs = settings.TimeoutMs();
    request.SessionCookie.clear();
    request.UseSharedCookies = false;
    if (!m_phpSessionId.empty())
        request.SessionCookie = m_phpSessionId;
    else
        request.UseSharedCookies = true;
    request.UserAgent = "W";
    request.Connection = "close";
}

THttpRequest TConsoleEngine::MakeCommandRequest(const std::string &page, TStringList vars) const
{
    THttpRequest request;
    request.Url = GetRequestSettings().PageUrl(page);
    request.Vars = std::move(vars);
    ReadHTTPSettings(request);
    return request;
}

void TConsoleEngine::AddCommandLoginVars(TStringList &lines) const
{
    ::AddCommandLoginVars(lines, m_phpSessionId, GetRequestSettings());
}

void TConsoleEngine::PostCommand(const THttpRequest &request, std::function<void(const THttpResult &)> done)
{
    m_http.Post(request, std::move(done));
}

// ---- Shutdown -------------------------------------------------------------------------------

void TConsoleEngine::ClearSessions()
{
    // Open chat windows keep what they show: their chats go with the sessions.
    for (int i = 0; i < m_sessions.GetCount(); ++i) {
        TSession &session = m_sessions.GetSession(i);
        if (session.GetChat() && m_dispatcher.HasChatForm(session))
            m_dispatcher.SetChatFormOffline(session.SessionId, session.GetChatName() + "(Offline)",
                                            ChatSnapshotOf(session));
    }
    m_sessions.Clear();
    if (m_state.CurrentSessionId) {
        m_state.CurrentSessionId.reset();
        m_dispatcher.FillSessionFields();
    }
}

void TConsoleEngine::DisableTimers()
{
    m_updateTimer.stop();
}

void TConsoleEngine::TerminateThreads()
{
    // A running poll is aborted without its end handler. An idle updater is ended as
    // well: a follow-up queued by the last poll or a late tick must not start a poll
    // while the console closes.
    m_updater.Terminate();
}
