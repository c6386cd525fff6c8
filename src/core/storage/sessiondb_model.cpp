// SPDX-License-Identifier: GPL-3.0-or-later
// The session database's view of the model: which values of a session and of a
// chat phrase go into which column.
#include "storage/sessiondb.h"

#include "model/phrases.h"
#include "model/sessions.h"
#include "util/utils.h"

namespace {

// Both the save and the chat-id update take the stored S_Timestamp from here, from the start time
// with offset 0. The update's WHERE on Session and s_timestamp therefore finds the very row the
// save wrote.
std::string SessionTimeStamp(const TSession &session)
{
    return DateTimeToTimeStamp(session.StartTime, 0);
}

} // namespace

TDbSessionRow MakeDbSessionRow(const TSession &session)
{
    TDbSessionRow row;
    row.Ip = session.Ip;
    row.SessionId = session.SessionId;
    row.Refer = CStyleEscape(session.ReferrerHost);
    row.Visits = session.Visits;
    row.TimeStamp = SessionTimeStamp(session);
    row.Country = session.Country;
    // A session with no visited page gets the literal "Unknown" in first_page rather than an empty
    // text.
    row.FirstPage =
        session.GetVisitedPagesCount() > 0 ? session.GetFirstVisitedPageUrl() : std::string("Unknown");
    return row;
}

TDbPhraseRow MakeDbPhraseRow(int32_t chatId, const TPhrase &phrase)
{
    // Author and text are stored URL-encoded, and the timestamp as the phrase carries it. The
    // duplicate check in DbSavePhrase compares these encoded values.
    return {chatId, UrlEncode(phrase.GetAuthorName()), UrlEncode(phrase.GetText()), phrase.Timestamp};
}

bool TSessionDatabase::DbSaveSession(const TSession &session)
{
    return DbSaveSession(MakeDbSessionRow(session));
}

bool TSessionDatabase::DbSavePhrase(int32_t chatId, const TPhrase &phrase)
{
    return DbSavePhrase(MakeDbPhraseRow(chatId, phrase));
}

void TSessionDatabase::DbUpdateSessionChatId(const TSession &session)
{
    // The chat name goes in URL-encoded; the report decodes it once with UrlDecodeOnce when it
    // loads a page.
    DbUpdateSessionChatId(session.SessionId, SessionTimeStamp(session), session.GetChatId(),
                          UrlEncode(session.GetChatName()));
}
