// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/phrases.h"

#include "util/codepage.h"
#include "util/gls_assert.h"
#include "util/utils.h"

#include <QDate>
#include <QTime>

namespace {

constexpr const char *kUnit = "phrases";

std::string PlainText(std::string_view html)
{
    return ToCodePage(GetTextFromHTMLEntities(html));
}

// The id hash is mixed into the time-stamp hash with shifts, so a key depends on which string is
// which. The key is only a hash: equal keys do not prove equal values, so Find compares the
// strings.
size_t GroupKey(std::string_view authorId, std::string_view timestamp)
{
    const size_t id = std::hash<std::string_view>()(authorId);
    return id ^ (std::hash<std::string_view>()(timestamp) + 0x9e3779b97f4a7c15ull + (id << 6) + (id >> 2));
}

size_t TextKey(size_t groupKey, std::string_view text)
{
    return groupKey ^
           (std::hash<std::string_view>()(text) + 0x9e3779b97f4a7c15ull + (groupKey << 6) + (groupKey >> 2));
}

// The locale's long time format without its time zone: the console shows the server's
// wall-clock time, to which no zone belongs.
QString LongTimeFormatWithoutZone(const QLocale &locale)
{
    // Unquoted 't' letters are dropped because they are the time-zone part of a Qt format. Text
    // inside single quotes is literal and kept, quotes included.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out.append(c);
    }
    // trimmed removes the blank left where the zone stood, e.g. "HH:mm:ss t" gives "HH:mm:ss".
    return out.trimmed();
}

} // namespace

const std::string &TPhrase::GetAuthorId() const
{
    GlsAssert(Author != nullptr, "Author not assigned!", kUnit);
    return Author->Id;
}

const std::string &TPhrase::GetAuthorName() const
{
    GlsAssert(Author != nullptr, "Author not assigned!", kUnit);
    return Author->GetName();
}

const std::string &TPhrase::GetText() const
{
    // Converted once on first use; later calls return the kept text. Text is const, so the cached
    // copy stays valid.
    if (!m_plainText)
        m_plainText = PlainText(Text);
    return *m_plainText;
}

bool TPhrase::IsEqual(const TPhrase &other) const
{
    // Author ids are compared, not author pointers, so phrases from two author objects with the
    // same id can be equal.
    return GetAuthorId() == other.GetAuthorId() && Timestamp == other.Timestamp &&
           GetText() == other.GetText();
}

void TPhrases::Init()
{
    // All three indexes point into m_items, so they are cleared together with it. Raw pointers
    // kept by callers become invalid here.
    m_items.clear();
    m_groups.clear();
    m_byRaw.clear();
    m_byPlain.clear();
}

TPhrase &TPhrases::Add(TAuthor *author, const std::string &text, const std::string &timestamp)
{
    GlsAssert(author != nullptr, "Empty author not allowed!", kUnit);
    // Add never lists two equal phrases; a duplicate returns the listed phrase, with its original
    // index.
    if (TPhrase *listed = Find(author, text, timestamp))
        return *listed;
    m_items.push_back(std::make_unique<TPhrase>(author, text, timestamp));
    TPhrase *added = m_items.back().get();
    // The index is the vector position, valid because phrases are only appended and the list is
    // only ever cleared as a whole.
    added->m_index = static_cast<int>(m_items.size()) - 1;
    const size_t key = GroupKey(author->Id, timestamp);
    TGroup &group = m_groups[key];
    group.Members.push_back(added);
    m_byRaw.emplace(TextKey(key, text), added);
    // Once a group's plain texts are indexed, every later member is indexed too. A plain look-up
    // in that group is then complete.
    if (group.PlainIndexed)
        IndexPlain(added, key);
    return *added;
}

void TPhrases::IndexPlain(TPhrase *phrase, size_t groupKey) const
{
    m_byPlain.emplace(TextKey(groupKey, phrase->GetText()), phrase);
}

TPhrase *TPhrases::Find(TAuthor *author, std::string_view text, std::string_view timestamp) const
{
    // On an empty list this returns before the author check, so a null author is not asserted
    // there.
    if (m_items.empty())
        return nullptr;
    GlsAssert(author != nullptr, "Author not assigned!", kUnit);
    // No two listed phrases are equal, so at most one listed phrase equals the one we
    // look for: a phrase with the same id, time stamp and raw text is that one, and the
    // plain text (an HTML conversion) is needed only when the raw texts differ and a
    // line with the same id and time stamp is listed.
    const std::string_view id = author->Id;
    const size_t key = GroupKey(id, timestamp);
    const auto group = m_groups.find(key);
    if (group == m_groups.end())
        return nullptr;
    // Needed because group and text keys are hashes: a hash match alone could join different
    // authors or times.
    auto same = [&](const TPhrase &listed) {
        return listed.GetAuthorId() == id && listed.Timestamp == timestamp;
    };
    // The fast path uses raw text only and converts no HTML.
    for (auto [it, end] = m_byRaw.equal_range(TextKey(key, text)); it != end; ++it)
        if (same(*it->second) && it->second->Text == text)
            return it->second;
    // Without a real member of the same id and time, no phrase can be equal, so the plain
    // conversion is skipped.
    bool anySame = false;
    for (const TPhrase *member : group->second.Members)
        if (same(*member)) {
            anySame = true;
            break;
        }
    if (!anySame)
        return nullptr;
    // The group's plain texts are indexed only on its first slow look-up, converting each member's
    // text once. Add keeps the index up to date afterwards.
    if (!group->second.PlainIndexed) {
        group->second.PlainIndexed = true;
        for (TPhrase *member : group->second.Members)
            IndexPlain(member, key);
    }
    // Example: "a&amp;b" finds a listed "a&b" by the same author at the same time, because both
    // give the same plain text.
    const std::string plain = PlainText(text);
    for (auto [it, end] = m_byPlain.equal_range(TextKey(key, plain)); it != end; ++it)
        if (same(*it->second) && it->second->GetText() == plain)
            return it->second;
    return nullptr;
}

bool TPhrases::IsPhraseListed(TAuthor *author, const std::string &text, const std::string &timestamp) const
{
    return Find(author, text, timestamp) != nullptr;
}

TPhrase &TPhrases::GetPhrase(int index) const
{
    GlsAssert(index >= 0 && index < GetCount(), "Item index of phrase out of bounds!", kUnit);
    return *m_items[static_cast<size_t>(index)];
}

std::string TPhrases::GetPhraseAuthorId(int index) const
{
    return GetPhrase(index).GetAuthorId();
}

std::string TPhrases::GetPhraseAuthorName(int index) const
{
    return GetPhrase(index).GetAuthorName();
}

std::string TPhrases::GetPhraseText(int index) const
{
    return GetPhrase(index).GetText();
}

std::string TPhrases::GetPhraseTimestamp(int index) const
{
    return GetPhrase(index).Timestamp;
}

std::string TranscriptTimeText(const std::string &timestamp, const QLocale &locale)
{
    // Formatted from its parts: a wall-clock time that the local zone skips (a daylight
    // saving change) is still shown as the server wrote it.
    const TDateTime::Parts p = TimeStampToDateTime(timestamp, 0).Decode();
    const QDate date(p.year, p.month, p.day);
    const QTime time(p.hour, p.minute, p.second, p.msec);
    QString text = locale.toString(date, QLocale::ShortFormat);
    // Exactly 00:00:00.000 shows the date alone; any other time, even one millisecond later, adds
    // the time.
    if (time != QTime(0, 0)) {
        text += QLatin1Char(' ');
        text += locale.toString(time, LongTimeFormatWithoutZone(locale));
    }
    return ToCodePage(text);
}

void TPhrases::GetPhrasesTranscript(std::vector<std::string> *lines, const QLocale &locale) const
{
    GlsAssert(lines != nullptr, "lines not assigned!", kUnit);
    lines->clear();
    for (const auto &phrase : m_items) {
        const std::string &id = phrase->GetAuthorId();
        // The system and visitor lines get "<<<", every other author ">>>". Each phrase gives two
        // lines: the head and its plain text.
        const char *prefix = (id == kSystemAuthorId || id == kVisitorAuthorId) ? "<<<" : ">>>";
        lines->push_back(std::string(prefix) + "  " + phrase->GetAuthorName() + "  [" +
                         TranscriptTimeText(phrase->Timestamp, locale) + "]");
        lines->push_back(phrase->GetText());
    }
}
