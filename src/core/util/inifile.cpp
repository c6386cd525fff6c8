// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/inifile.h"

#include "util/debuglog.h"
#include "util/safewrite.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <mutex>

namespace {

// Writes by any TIniFile of this process bump the file's generation, so that another
// TIniFile on the same file notices the change even within one clock tick.
std::mutex g_generationMutex;
// Absolute path mapped to the number of saves this process has made to that file.
QHash<QString, uint64_t> g_generations;

// Relative and absolute spellings of one path share a counter; symbolic links are not resolved.
QString GenerationKey(const QString &fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

uint64_t Generation(const QString &key)
{
    std::lock_guard lock(g_generationMutex);
    return g_generations.value(key, 0);
}

uint64_t BumpGeneration(const QString &key)
{
    std::lock_guard lock(g_generationMutex);
    return ++g_generations[key];
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive for ASCII letters only; other bytes, UTF-8 included, must match exactly.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

// Removes one pair of matching enclosing quotes: 'a' gives a, "a' stays as it is, and so does a
// lone quote character.
std::string Unquote(std::string_view value)
{
    if (value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\''))
        return std::string(value.substr(1, value.size() - 2));
    return std::string(value);
}

// A value must stay on its line: a line break inside it would end the value and
// start whatever the rest of it says.
std::string OneLine(std::string_view value)
{
    std::string line(value);
    // So "a\r\nb" is stored as "a  b".
    for (char &c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    return line;
}

} // namespace

// Nothing is read here; the first lookup loads the file through Refresh.
TIniFile::TIniFile(QString fileName) : m_fileName(std::move(fileName)) {}

TIniFile::~TIniFile()
{
    // Set only while an update is open or after a failed save; a failure here can only be logged,
    // as a destructor must not throw.
    if (m_dirty) {
        try {
            Save();
        } catch (const std::exception &e) {
            DebugLogError(e.what());
        }
    }
}

// A missing file keeps size and modified at -1; the generation covers saves that leave both size
// and time unchanged.
TIniFile::TStamp TIniFile::CurrentStamp() const
{
    QFileInfo info(m_fileName);
    TStamp stamp;
    stamp.exists = info.exists();
    if (stamp.exists) {
        stamp.size = info.size();
        stamp.modified = info.lastModified().toMSecsSinceEpoch();
    }
    stamp.generation = Generation(GenerationKey(m_fileName));
    return stamp;
}

void TIniFile::Refresh() const
{
    // While an update runs, the memory copy is the truth until it is written.
    if (m_loaded && m_updateDepth > 0)
        return;
    // Otherwise any change of existence, size, time or generation since the last Load or Save
    // reloads the file, replacing the memory copy.
    if (m_loaded && CurrentStamp() == m_stamp)
        return;
    Load();
}

// Everything is reset first, so a missing or unreadable file reads as one empty unnamed section,
// m_sections[0], which also holds any lines before the first header.
void TIniFile::Load() const
{
    m_sections.clear();
    m_sections.push_back(TSection{});
    m_bom = false;
    m_unreadable = false;
    m_eol.clear();
    m_stamp = CurrentStamp();
    m_loaded = true;

    QFile file(m_fileName);
    if (!m_stamp.exists)
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_unreadable = true;
        return;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_unreadable = true;
        return;
    }
    // The byte order mark is remembered so Save writes it back.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_bom = true;
        bytes.remove(0, 3);
    }
    // The line-end style comes from the first line only; with no LF in the file m_eol stays empty
    // and Save uses the platform's.
    const qsizetype firstLf = bytes.indexOf('\n');
    if (firstLf > 0 && bytes.at(firstLf - 1) == '\r')
        m_eol = "\r\n";
    else if (firstLf >= 0)
        m_eol = "\n";

    qsizetype start = 0;
    // A final LF does not add an empty line: "a\n" is one line, "a\n\n" two.
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        std::string line(bytes.constData() + start, static_cast<size_t>(end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string_view trimmed = Trim(line);
        // An indented header counts; its name is the trimmed text up to the first ']', or to the
        // end without one, so "[ Main ] ;x" names Main, and the line itself is kept for Save.
        if (!trimmed.empty() && trimmed.front() == '[') {
            TSection section;
            const size_t close = trimmed.find(']');
            section.name = std::string(Trim(
                trimmed.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
            section.header = std::move(line);
            m_sections.push_back(std::move(section));
            continue;
        }
        TEntry entry;
        const size_t eq = trimmed.find('=');
        // A key line is neither empty nor a ';' comment and holds '='; the key ends at the first
        // '=', so " Url = a=b " gives key Url, value a=b. Every line, key or not, keeps its raw
        // text.
        if (!trimmed.empty() && trimmed.front() != ';' && eq != std::string_view::npos) {
            entry.isKey = true;
            entry.key = std::string(Trim(trimmed.substr(0, eq)));
            entry.value = std::string(Trim(trimmed.substr(eq + 1)));
        }
        entry.raw = std::move(line);
        m_sections.back().entries.push_back(std::move(entry));
    }
}

// Refreshes first, so lookups see the file as it is now; skips the unnamed part, and of sections
// sharing a name the first wins.
const TIniFile::TSection *TIniFile::FindSection(std::string_view name) const
{
    Refresh();
    for (size_t i = 1; i < m_sections.size(); ++i)
        if (SameName(m_sections[i].name, name))
            return &m_sections[i];
    return nullptr;
}

TIniFile::TSection *TIniFile::FindSection(std::string_view name)
{
    return const_cast<TSection *>(std::as_const(*this).FindSection(name));
}

// Only the first key of that name in that section is found; later duplicates are never read.
const TIniFile::TEntry *TIniFile::FindEntry(std::string_view section, std::string_view key) const
{
    const TSection *s = FindSection(section);
    if (!s)
        return nullptr;
    for (const TEntry &e : s->entries)
        if (e.isKey && SameName(e.key, key))
            return &e;
    return nullptr;
}

std::string TIniFile::ReadRawString(std::string_view section, std::string_view key,
                                    std::string_view def) const
{
    const TEntry *e = FindEntry(section, key);
    return e ? e->value : std::string(def);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const
{
    const TEntry *e = FindEntry(section, key);
    return e ? Unquote(e->value) : std::string(def);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string v = OneLine(value);
    TSection *s = FindSection(section);
    if (!s) {
        TSection added;
        added.name = std::string(Trim(section));
        added.header = "[" + added.name + "]";
        // A blank line between the last section and the new one.
        const TSection &last = m_sections.back();
        // Only the unnamed part with no lines: no blank line goes before the very first header.
        const bool fileEmpty = m_sections.size() == 1 && last.entries.empty();
        // A blank line goes before the new header unless the previous section already ends in one;
        // a section with no lines at all gets one too.
        if (!fileEmpty && (last.entries.empty() || !Trim(last.entries.back().raw).empty()))
            m_sections.back().entries.push_back(TEntry{});
        m_sections.push_back(std::move(added));
        s = &m_sections.back();
    }
    for (TEntry &e : s->entries) {
        // The line is rebuilt as key=value: the file's spelling of the key is kept, its spacing
        // and the old value are not.
        if (e.isKey && SameName(e.key, key)) {
            e.value = std::string(Trim(v));
            e.raw = e.key + "=" + v;
            Changed();
            return;
        }
    }
    // After the section's last non-blank line, so that the blank line before the
    // next section stays where it is.
    size_t at = s->entries.size();
    // With entries "a=1", "", "" the new key lands at index 1, before the blank lines.
    while (at > 0 && Trim(s->entries[at - 1].raw).empty())
        --at;
    TEntry entry;
    entry.isKey = true;
    entry.key = std::string(Trim(key));
    entry.value = std::string(Trim(v));
    entry.raw = entry.key + "=" + v;
    s->entries.insert(s->entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    Changed();
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const
{
    const TEntry *e = FindEntry(section, key);
    if (!e)
        return def;
    const std::string unquoted = Unquote(e->value);
    std::string_view text = Trim(unquoted);
    bool negative = false;
    // A sign comes before the base prefix: "-$10" gives -16, "$-10" the default.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // A lone "$" or "0x" is no prefix and then fails as a digit, giving the default.
    if (text.size() > 1 && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return def;
    int64_t value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return def;
        value = value * base + digit;
        // Checked after each digit, so int64 never overflows; the decimal bound is one past
        // INT32_MAX so that "-2147483648" parses.
        if (value > (base == 16 ? int64_t(0xFFFFFFFF) : int64_t(2147483648)))
            return def;
    }
    if (negative)
        value = -value;
    // Positive hex wraps to 32 bits: "$FFFFFFFF" gives -1 and "0x80000000" gives INT32_MIN, while
    // decimal "2147483648" gives the default.
    if (base == 16 && !negative)
        return static_cast<int>(static_cast<uint32_t>(value));
    if (value > INT32_MAX || value < INT32_MIN)
        return def;
    return static_cast<int>(value);
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    // Always written in decimal, so a value read as "$FF" is written back as 255.
    WriteString(section, key, std::to_string(value));
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const
{
    // Text such as "true" or "yes" is no integer and gives the default.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

// Keys of the first section with that name only; duplicate keys are each listed.
std::vector<std::string> TIniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    if (const TSection *s = FindSection(section))
        for (const TEntry &e : s->entries)
            if (e.isKey)
                keys.push_back(e.key);
    return keys;
}

// Duplicate section names are each listed; the unnamed part is not.
std::vector<std::string> TIniFile::ReadSections() const
{
    Refresh();
    std::vector<std::string> names;
    for (size_t i = 1; i < m_sections.size(); ++i)
        names.push_back(m_sections[i].name);
    return names;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionValues(std::string_view section) const
{
    std::vector<std::pair<std::string, std::string>> values;
    if (const TSection *s = FindSection(section))
        for (const TEntry &e : s->entries)
            if (e.isKey)
                values.emplace_back(e.key, Unquote(e.value));
    return values;
}

bool TIniFile::SectionExists(std::string_view section) const
{
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    return FindEntry(section, key) != nullptr;
}

// Removes the first matching line only; a missing section or key writes nothing.
void TIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    TSection *s = FindSection(section);
    if (!s)
        return;
    for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
        if (it->isKey && SameName(it->key, key)) {
            s->entries.erase(it);
            Changed();
            return;
        }
    }
}

// Unlike the lookups, removes every section of that name with its lines; the blank line before it
// belongs to the previous section and stays. Refreshes itself since it does not go through
// FindSection.
void TIniFile::EraseSection(std::string_view section)
{
    Refresh();
    bool erased = false;
    for (size_t i = 1; i < m_sections.size();) {
        if (SameName(m_sections[i].name, section)) {
            m_sections.erase(m_sections.begin() + static_cast<std::ptrdiff_t>(i));
            erased = true;
        } else {
            ++i;
        }
    }
    if (erased)
        Changed();
}

void TIniFile::BeginUpdate()
{
    // Only the outermost call refreshes; Refresh then returns early until the depth is back to
    // zero, so reads see the pending changes.
    if (m_updateDepth == 0)
        Refresh();
    ++m_updateDepth;
}

void TIniFile::EndUpdate()
{
    // An EndUpdate without a BeginUpdate is ignored.
    if (m_updateDepth == 0)
        return;
    // When Save throws here the depth is already zero and, unless the file was unreadable, m_dirty
    // stays set, so the destructor tries once more.
    if (--m_updateDepth == 0 && m_dirty)
        Save();
}

void TIniFile::Changed()
{
    m_dirty = true;
    if (m_updateDepth == 0)
        Save();
}

void TIniFile::Save()
{
    // A file that exists but could not be read would lose its contents.
    if (m_unreadable && QFileInfo::exists(m_fileName)) {
        // The memory copy of an unreadable file holds only the changes, so they are dropped and
        // the file reloaded before throwing.
        m_dirty = false;
        Load();
        throw EIniFileError("Cannot read the settings file " + m_fileName.toStdString() +
                            "; it was left unchanged.");
    }
    // Empty for a new file or one without LF; the choice is kept in m_eol after a successful save.
    const std::string eol = m_eol.empty() ?
#ifdef Q_OS_WIN
                                          std::string("\r\n")
#else
                                          std::string("\n")
#endif
                                          : m_eol;
    QByteArray bytes;
    if (m_bom)
        bytes += "\xEF\xBB\xBF";
    // The unnamed part has no header line; every line, the last included, ends with eol.
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const TSection &s = m_sections[i];
        if (i > 0) {
            bytes.append(s.header.data(), static_cast<qsizetype>(s.header.size()));
            bytes.append(eol.data(), static_cast<qsizetype>(eol.size()));
        }
        for (const TEntry &e : s.entries) {
            bytes.append(e.raw.data(), static_cast<qsizetype>(e.raw.size()));
            bytes.append(eol.data(), static_cast<qsizetype>(eol.size()));
        }
    }

    QString reason;
    // On failure m_dirty stays set and the memory copy keeps the changes for a later attempt.
    if (!WriteFileAtomically(m_fileName, bytes, m_ownerOnly, &reason))
        throw EIniFileError("Cannot write the settings file " + m_fileName.toStdString() + ": " +
                            reason.toStdString() + "; it was left unchanged.");
    m_dirty = false;
    m_eol = eol;
    // The new stamp stops this object reloading its own write, while other TIniFile objects on the
    // path see a new generation and reload even when size and time look the same.
    BumpGeneration(GenerationKey(m_fileName));
    m_stamp = CurrentStamp();
}

TIniFile::TBatch::~TBatch()
{
    // Null after Commit, so EndUpdate runs once per guard.
    if (!m_ini)
        return;
    try {
        m_ini->EndUpdate();
    } catch (const std::exception &e) {
        DebugLogError(e.what());
    }
}

void TIniFile::TBatch::Commit()
{
    // Cleared before EndUpdate, so when EndUpdate throws the destructor does not call it again.
    TIniFile *ini = std::exchange(m_ini, nullptr);
    if (ini)
        ini->EndUpdate();
}

// ---- Multi-line values ----------------------------------------------------------

namespace {

// CR LF, a lone CR and a lone LF each end a line; a final break adds no empty line and empty text
// gives none: "a\r\nb\n" gives a and b, "a\n\nb" three lines.
std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] != '\r' && text[j] != '\n')
            ++j;
        lines.emplace_back(text.substr(i, j - i));
        if (j < text.size() && text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n')
            ++j;
        i = j + 1;
    }
    return lines;
}

std::string CommaText(const std::vector<std::string> &lines)
{
    // One empty line is written as "" so it is not read back as no text at all; an empty text,
    // with no lines, is written as an empty value.
    if (lines.size() == 1 && lines[0].empty())
        return "\"\"";
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (i > 0)
            text += ',';
        // The first line of several is always quoted: an unquoted value is read as one
        // line, as a hand-edited value is.
        bool quote = i == 0 && lines.size() > 1;
        // Lines a b and c give "a b",c, and two plain lines x and y give "x",y.
        for (const char c : line)
            if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',')
                quote = true;
        if (!quote) {
            text += line;
            continue;
        }
        text += '"';
        for (const char c : line) {
            if (c == '"')
                text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

// NUL is excluded, so the '\0' that at() returns past the end stops every blank skip.
bool IsSeparatorBlank(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= ' ';
}

// Items separated by commas or unquoted blanks; a quoted item ends at its closing
// quote, with doubled quotes undone.
std::vector<std::string> SplitCommaText(std::string_view text)
{
    std::vector<std::string> items;
    size_t p = 0;
    // Past the end at() gives '\0', so look-ahead needs no bounds test.
    const auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
    while (IsSeparatorBlank(at(p)))
        ++p;
    while (p < text.size()) {
        std::string item;
        // A quoted item ends at a single quote or, unclosed, at the end; text right after the
        // closing quote starts a new item, so "a"b gives a and b.
        if (at(p) == '"') {
            ++p;
            while (p < text.size()) {
                if (text[p] == '"') {
                    if (at(p + 1) == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            // An unquoted item ends at a blank or a comma, so a b gives two items.
            const size_t start = p;
            while (p < text.size() && static_cast<unsigned char>(text[p]) > ' ' && text[p] != ',')
                ++p;
            item.assign(text.substr(start, p - start));
        }
        items.push_back(std::move(item));
        while (IsSeparatorBlank(at(p)))
            ++p;
        // A comma that is the last byte adds a final empty item, so x, gives x and an empty item.
        if (at(p) == ',') {
            if (p + 1 >= text.size())
                items.emplace_back();
            do
                ++p;
            while (IsSeparatorBlank(at(p)));
        }
    }
    return items;
}

std::string JoinLines(const std::vector<std::string> &items)
{
    std::string text;
    for (const std::string &item : items) {
        text += item;
        text += "\r\n";
    }
    return text;
}

} // namespace

void WriteIniMultilineString(TIniFile *ini, std::string_view section, std::string_view key,
                             std::string_view text)
{
    if (!ini)
        return;
    ini->WriteString(section, key, CommaText(SplitLines(text)));
}

std::string ReadIniMultilineString(TIniFile *ini, std::string_view section, std::string_view key,
                                   std::string_view def)
{
    // A value that starts with a quote is the comma text of its lines (as we write
    // several lines); any other value, a hand-edited "Hello there" or the default (which
    // may hold its own line breaks), is one line as it stands.
    std::string value(def);
    // The raw value is read, because ReadString would remove the enclosing quotes that mark comma
    // text.
    if (ini && ini->ValueExists(section, key))
        value = ini->ReadRawString(section, key, def);
    // An empty stored value or default gives an empty string, without CR LF.
    if (value.empty())
        return {};
    if (value.front() != '"')
        return JoinLines({value});
    // So "a b",c gives "a b\r\nc\r\n".
    return JoinLines(SplitCommaText(value));
}
