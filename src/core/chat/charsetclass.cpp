// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/charsetclass.h"

#include "util/codepage.h"
#include "util/gls_assert.h"
#include "util/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr const char *kUnit = "charsetclass";
constexpr const char *kNoneName = "None";
// A real table file is a few kilobytes; we never read more than this, so a huge file
// placed in the folder by mistake costs no memory.
constexpr qint64 kMaxFileBytes = 1 << 20;
constexpr int kTableLines = 11;

// The low 8 bits of a hexadecimal item, or -1 when the item is not a hexadecimal number.
// Blanks around the item are tolerated.
int ParseItem(std::string_view item)
{
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
        item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
        item.remove_suffix(1);
    if (item.empty())
        return -1;
    int value = 0;
    for (char c : item) {
        const int d = HexDigitValue(c);
        if (d < 0)
            return -1;
        value = ((value << 4) | d) & 0xFF;
    }
    return value;
}

// Fills the table from entry 0 upwards with the items of the lines. An item that is not
// a number keeps its entry 0 but still takes its place, so the items after it stay
// where the file means them to be.
void FillTable(TCharSet::TTable &table, const std::vector<std::string_view> &lines, size_t first,
               char separator)
{
    table.fill(0);
    size_t position = 0;
    for (int n = 0; n < kTableLines; ++n) {
        const size_t lineIndex = first + n;
        if (lineIndex >= lines.size())
            break;
        std::string_view line = lines[lineIndex];
        size_t end;
        while ((end = line.find(separator)) != std::string_view::npos) {
            const int value = ParseItem(line.substr(0, end));
            line.remove_prefix(end + 1);
            if (position < table.size() && value >= 0)
                table[position] = static_cast<uint8_t>(value);
            ++position;
        }
    }
}

} // namespace

TCharSet::TCharSet(const std::string &fileName, const QString &folder)
    : m_fileName(fileName), m_name(kNoneName), m_folder(folder)
{
    if (!fileName.empty())
        ReadCharSetFile(fileName, ',');
}

void TCharSet::ReadCharSetFile(const std::string &fileName, char separator)
{
    m_loaded = false;
    const QString path = QDir(m_folder).filePath(FromCodePage(fileName));
    if (!QFileInfo(path).isFile())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.read(kMaxFileBytes);
    if (file.error() != QFileDevice::NoError)
        return;

    std::vector<std::string_view> lines;
    std::string_view rest(data.constData(), static_cast<size_t>(data.size()));
    while (!rest.empty() && lines.size() < 1 + 2 * kTableLines) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }

    m_name = lines.empty() ? std::string() : std::string(lines[0]);
    FillTable(m_incoming, lines, 1, separator);
    FillTable(m_outgoing, lines, 1 + kTableLines, separator);
    m_loaded = true;
}

std::string TCharSet::ConvertEncoding(std::string_view text, int direction) const
{
    std::string result(text);
    if (!m_loaded)
        return result;
    const TTable &table = direction == 0 ? m_incoming : m_outgoing;
    for (char &c : result) {
        const uint8_t mapped = table[static_cast<uint8_t>(c)];
        if (mapped != 0)
            c = static_cast<char>(mapped);
    }
    return result;
}

int TCharSetList::Add(std::unique_ptr<TCharSet> charSet)
{
    GlsAssert(charSet != nullptr, "Added item must be an object of TCharSet class!", kUnit);
    m_items.push_back(std::move(charSet));
    return GetCount() - 1;
}

int TCharSetList::AddCharSet(const std::string &fileName)
{
    return Add(std::make_unique<TCharSet>(fileName, m_folder));
}

void TCharSetList::Clear()
{
    m_items.clear();
}

TCharSet &TCharSetList::GetCharset(int index) const
{
    GlsAssert(index >= 0 && index < GetCount(), "CharSet index in list out of bounds!", kUnit);
    return *m_items[static_cast<size_t>(index)];
}

int TCharSetList::GetCharSetIndex(const std::string &fileName) const
{
    for (int i = GetCount() - 1; i >= 0; --i) {
        if (m_items[static_cast<size_t>(i)]->GetFileName() == fileName)
            return i;
    }
    return 0;
}

std::string TCharSetList::ConvertEncoding(std::string_view text, int index, int direction) const
{
    return GetCharset(index).ConvertEncoding(text, direction);
}

void TCharSetList::CreateListOfCharSets(const QString &folder)
{
    m_folder = folder;
    Clear();
    AddCharSet(std::string());
    // Every entry whose name matches, files or not (a folder named like a table file
    // yields a "None" entry). We list by name so that the order is the same on every
    // file system.
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral("*.chr")},
                      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names)
        AddCharSet(ToCodePage(name));
}
