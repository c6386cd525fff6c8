// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines of a chat, in order of arrival. Two lines are the same line when their
// authors' ids, their time stamps and their plain texts are equal, so a line the
// server reports again (perhaps with its HTML written differently) is known.
#include "model/authors.h"

#include <QLocale>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TPhrase
{
public:
    // The author belongs to the same chat's author list, which outlives its phrases.
    TPhrase(TAuthor *author, std::string text, std::string timestamp)
        : Author(author), Text(std::move(text)), Timestamp(std::move(timestamp))
    {
    }
    TPhrase(const TPhrase &) = delete;
    TPhrase &operator=(const TPhrase &) = delete;

    TAuthor *const Author;
    // As received: may hold HTML character references and tags.
    const std::string Text;
    // Time stamp text in the server's clock, as received.
    const std::string Timestamp;

    // The author's id / name; a phrase without an author raises the assertion error.
    const std::string &GetAuthorId() const;
    const std::string &GetAuthorName() const;
    // Text as plain text in the console's code page; computed once and kept.
    const std::string &GetText() const;
    bool IsEqual(const TPhrase &other) const;
    // Position in the list that holds the phrase.
    int GetIndex() const { return m_index; }

private:
    friend class TPhrases;
    mutable std::optional<std::string> m_plainText;
    int m_index = 0;
};

class TPhrases
{
public:
    TPhrases() = default;
    TPhrases(const TPhrases &) = delete;
    TPhrases &operator=(const TPhrases &) = delete;

    void Init();
    // The listed equal phrase, or a new phrase appended. A missing author raises the
    // assertion error.
    TPhrase &Add(TAuthor *author, const std::string &text, const std::string &timestamp);
    // The listed phrase equal to one made of these values, or nullptr. Constant time
    // on average: the lines are indexed by author id, time stamp and text.
    TPhrase *Find(TAuthor *author, std::string_view text, std::string_view timestamp) const;
    bool IsPhraseListed(TAuthor *author, const std::string &text, const std::string &timestamp) const;

    int GetCount() const { return static_cast<int>(m_items.size()); }
    // An index outside 0..count-1 raises the assertion error.
    TPhrase &GetPhrase(int index) const;
    std::string GetPhraseAuthorId(int index) const;
    std::string GetPhraseAuthorName(int index) const;
    std::string GetPhraseText(int index) const;
    std::string GetPhraseTimestamp(int index) const;

    // Replaces the lines with the transcript: per phrase a head line
    // "<<<  name  [date time]" (">>>" for operators) and the plain text. The time is
    // written in the locale's short date and long time format. A missing list raises
    // the assertion error.
    void GetPhrasesTranscript(std::vector<std::string> *lines, const QLocale &locale = QLocale()) const;

private:
    // Lines that share a key of author id and time stamp. Only such lines can be equal
    // without having the same raw text; their plain texts are indexed once a line with
    // that author and time but another raw text is looked for.
    struct TGroup
    {
        std::vector<TPhrase *> Members;
        bool PlainIndexed = false;
    };
    void IndexPlain(TPhrase *phrase, size_t groupKey) const;

    std::vector<std::unique_ptr<TPhrase>> m_items;
    // Key of author id and time stamp -> the lines with it.
    mutable std::unordered_map<size_t, TGroup> m_groups;
    // Key of author id, time stamp and raw text / plain text -> lines.
    std::unordered_multimap<size_t, TPhrase *> m_byRaw;
    mutable std::unordered_multimap<size_t, TPhrase *> m_byPlain;
};

// The time of a transcript head line: the locale's short date, a blank and its long
// time (without a time zone); the time is left out at exactly midnight.
std::string TranscriptTimeText(const std::string &timestamp, const QLocale &locale);
