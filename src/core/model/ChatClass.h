// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One chat of a visitor session: its participants and its lines.
#include "model/authors.h"
#include "model/phrases.h"
#include "model/readprint.h"

#include <cstdint>
#include <string>
#include <vector>

class TClock;

class TChat
{
public:
    // The author list holds the system author, then the console's operator with id and
    // name both equal to the operator login.
    TChat(std::string sessionId, const std::string &operatorLogin);
    TChat(const TChat &) = delete;
    TChat &operator=(const TChat &) = delete;

    // The server's number of the chat; 0 before it is assigned and after it has ended.
    int32_t ChatId = 0;
    bool IsFinished = false;
    // Reader bookkeeping: what the reader last read completely of the chat's authors and
    // lines (see TReadPrint), and the text Email was last decoded from. (What the reader
    // looks at on every poll comes first, so that it shares few cache lines.)
    bool HasReceivedEmail = false;
    TReadPrint AuthorsPrint;
    TReadPrint PhrasesPrint;
    std::string ReceivedEmail;
    // Character set name of the visitor's page, as reported.
    std::string Charset;
    // "1" while the visitor is typing.
    std::string VisitorTyping;
    // Declared before Phrases so that the phrases, which point at authors, go first.
    TAuthors Authors;
    TPhrases Phrases;
    std::string Email;
    std::string SessionId;

    // Forgets the reader's bookkeeping: the next document is read in full.
    void ForgetReadPrints()
    {
        AuthorsPrint.Forget();
        PhrasesPrint.Forget();
    }

    TAuthor &AddAuthor(const std::string &id, const std::string &name);
    // Adds a line of the listed author with this id (a participant other than the
    // system reopens a finished chat); a line already listed is returned, not added. An
    // unknown author id raises the assertion error.
    TPhrase &AddPhrase(const std::string &authorId, const std::string &text, const std::string &timestamp);
    // A line of the system author; an empty time stamp becomes the clock's current time.
    TPhrase &AddSystemPhrase(const std::string &text, const std::string &timestamp);
    TPhrase &AddSystemPhrase(const std::string &text, const std::string &timestamp, const TClock &clock);
    void Finish() { IsFinished = true; }
    void SetIsFinished(bool finished) { IsFinished = finished; }

    TAuthor *GetAuthorById(const std::string &id) const { return Authors.GetAuthorById(id); }
    std::string GetAuthorNameById(const std::string &id) const { return Authors.GetAuthorNameById(id); }
    // The visitor's name, or "Unknown author" before the visitor is listed.
    std::string GetName() const { return GetAuthorNameById(kVisitorAuthorId); }
    std::string GetVisitorName() const { return GetName(); }

    int GetPhrasesCount() const { return Phrases.GetCount(); }
    std::string GetPhraseAuthorId(int index) const { return Phrases.GetPhraseAuthorId(index); }
    std::string GetPhraseAuthorName(int index) const { return Phrases.GetPhraseAuthorName(index); }
    std::string GetPhraseText(int index) const { return Phrases.GetPhraseText(index); }
    std::string GetPhraseTimestamp(int index) const { return Phrases.GetPhraseTimestamp(index); }
    bool IsPhraseListed(TAuthor *author, const std::string &text, const std::string &timestamp) const
    {
        return Phrases.IsPhraseListed(author, text, timestamp);
    }
    // The same by author id; an author who is not listed has no listed line.
    bool IsPhraseListed(const std::string &authorId, const std::string &text,
                        const std::string &timestamp) const;

    bool IsChatting() const { return ChatId != 0; }
    // The transcript of the lines (see TPhrases::GetPhrasesTranscript); a missing list
    // raises the assertion error.
    void GetChatTranscript(std::vector<std::string> *lines, const QLocale &locale = QLocale()) const;
};
