// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/ChatClass.h"

#include "util/datetime.h"
#include "util/gls_assert.h"
#include "util/utils.h"

TChat::TChat(std::string sessionId, const std::string &operatorLogin) : SessionId(std::move(sessionId))
{
    // The operator is listed with its login as both id and name, so its lines can be added later
    // by that login.
    Authors.Add(operatorLogin, operatorLogin);
}

TAuthor &TChat::AddAuthor(const std::string &id, const std::string &name)
{
    return Authors.Add(id, name);
}

TPhrase &TChat::AddPhrase(const std::string &authorId, const std::string &text, const std::string &timestamp)
{
    // An unknown author fails before anything changes, the finished mark included.
    TAuthor *author = Authors.GetAuthorById(authorId);
    GlsAssert(author != nullptr, "Empty author not allowed!", "phrases");
    // Only a line from an author other than the system reopens a finished chat, so system notices
    // added after the end leave it finished.
    if (IsFinished && authorId != kSystemAuthorId)
        IsFinished = false;
    return Phrases.Add(author, text, timestamp);
}

TPhrase &TChat::AddSystemPhrase(const std::string &text, const std::string &timestamp)
{
    // An empty time stamp is replaced by the current time; any other stamp is kept as given.
    return AddPhrase(kSystemAuthorId, text, timestamp.empty() ? NowToTimestamp(0) : timestamp);
}

TPhrase &TChat::AddSystemPhrase(const std::string &text, const std::string &timestamp, const TClock &clock)
{
    return AddPhrase(kSystemAuthorId, text, timestamp.empty() ? NowToTimestamp(clock, 0) : timestamp);
}

bool TChat::IsPhraseListed(const std::string &authorId, const std::string &text,
                           const std::string &timestamp) const
{
    TAuthor *author = Authors.GetAuthorById(authorId);
    // The check stops at an unknown author, so the phrase list is only ever asked with a listed
    // author.
    return author != nullptr && Phrases.IsPhraseListed(author, text, timestamp);
}

void TChat::GetChatTranscript(std::vector<std::string> *lines, const QLocale &locale) const
{
    // A missing list fails here with the assertion error before the phrases are written.
    GlsAssert(lines != nullptr, "lines not assigned!", "ChatClass");
    Phrases.GetPhrasesTranscript(lines, locale);
}
