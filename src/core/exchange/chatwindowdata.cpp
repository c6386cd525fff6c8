// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/chatwindowdata.h"

#include "model/ChatClass.h"
#include "model/sessions.h"
#include "util/codepage.h"
#include "util/utils.h"

TVisitorFields VisitorFieldsOf(const TSession &session, const TChat *chat, int32_t serverTimeOffset)
{
    TVisitorFields fields;
    fields.Ip = session.Ip;
    fields.Country = session.Country;
    // The start time goes through the server's time stamp form with offset 0 and back with
    // serverTimeOffset, so the offset is applied exactly once.
    fields.StartedOn = TimeStampToDateTime(DateTimeToTimeStamp(session.StartTime, 0), serverTimeOffset);
    // With no chat the e-mail field stays empty.
    fields.Email = chat ? chat->Email : std::string();
    fields.CameFrom = session.ReferrerHost;
    fields.Keywords = session.SearchPhrase;
    if (session.GetVisitedPagesCount() > 0)
        fields.FirstPage = session.GetFirstVisitedPageUrl();
    return fields;
}

int TChatWindowData::UpdateFromChat(const TChat &chat)
{
    ChatId = chat.ChatId;
    IsFinished = chat.IsFinished;
    VisitorName = chat.GetVisitorName();
    Email = chat.Email;
    // Appending starts at the current row count, so rows already shown are never rewritten: with 3
    // rows and 5 phrases, phrases 3 and 4 are added and 2 is returned. When the chat has no more
    // phrases than rows, 0 is returned.
    const int before = static_cast<int>(Rows.size());
    for (int i = before; i < chat.GetPhrasesCount(); ++i) {
        const TPhrase &phrase = chat.Phrases.GetPhrase(i);
        Rows.push_back({phrase.GetAuthorId(), phrase.GetAuthorName(), phrase.Timestamp, phrase.GetText()});
    }
    return static_cast<int>(Rows.size()) - before;
}

int TChatWindowData::UpdateFromSnapshot(const TChatSnapshot &chat)
{
    // A zero chat number or an empty visitor name in the snapshot keeps the values already held;
    // the e-mail is always taken from it.
    IsOffline = true;
    if (chat.ChatId != 0)
        ChatId = chat.ChatId;
    IsFinished = chat.IsFinished;
    if (!chat.VisitorName.empty())
        VisitorName = chat.VisitorName;
    Email = chat.Email;
    const int before = static_cast<int>(Rows.size());
    for (size_t i = Rows.size(); i < chat.Lines.size(); ++i) {
        const TChatSnapshot::TLine &line = chat.Lines[i];
        Rows.push_back(
            {line.AuthorId, line.AuthorName, line.Timestamp, ToCodePage(GetTextFromHTMLEntities(line.Text))});
    }
    return static_cast<int>(Rows.size()) - before;
}

std::vector<std::string> TChatWindowData::TranscriptLines(const QLocale &locale) const
{
    std::vector<std::string> lines;
    for (const TChatRow &row : Rows) {
        // The system and the visitor count as incoming and get "<<<"; any other author gets ">>>".
        const bool incoming = row.AuthorId == kSystemAuthorId || row.AuthorId == kVisitorAuthorId;
        lines.push_back(std::string(incoming ? "<<<" : ">>>") + "  " + row.AuthorName + "  [" +
                        TranscriptTimeText(row.Timestamp, locale) + "]");
        lines.push_back(row.Text);
    }
    return lines;
}

std::string TChatWindowData::TranscriptText(const QLocale &locale) const
{
    std::string text;
    for (const std::string &line : TranscriptLines(locale))
        text += line + "\r\n";
    return text;
}

TDateTime RowTime(const TChatRow &row, int32_t serverTimeOffset)
{
    return TimeStampToDateTime(row.Timestamp, serverTimeOffset);
}
