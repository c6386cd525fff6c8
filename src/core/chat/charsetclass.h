// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Single-byte character set conversion for chats whose visitor page works in another
// character set than the operator's. Each entry holds a pair of byte-to-byte tables
// read from a file in the "charsets" folder of the working folder.
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The folder, relative to the working folder, that holds the character set files.
inline QString DefaultCharSetFolder()
{
    return QStringLiteral("charsets");
}

class TCharSet
{
public:
    using TTable = std::array<uint8_t, 256>;

    // A "None" entry that converts nothing, then reads folder/fileName when that file
    // exists. An empty file name gives the "None" entry.
    explicit TCharSet(const std::string &fileName = std::string(),
                      const QString &folder = DefaultCharSetFolder());

    // Reads both tables and the display name. Items are hexadecimal numbers, each ended
    // by the separator. A file that cannot be read leaves the entry not loaded; an item
    // that is not a hexadecimal number leaves its entry 0 (keep the byte); items past the
    // 256th of a table are ignored.
    void ReadCharSetFile(const std::string &fileName, char separator);

    // Direction 0 converts a received text with the incoming table, any other value a
    // text to be sent with the outgoing table. A byte whose entry is 0 is kept.
    std::string ConvertEncoding(std::string_view text, int direction) const;

    const std::string &GetFileName() const { return m_fileName; }
    const std::string &GetName() const { return m_name; }
    bool IsLoaded() const { return m_loaded; }
    const TTable &GetIncomingTable() const { return m_incoming; }
    const TTable &GetOutgoingTable() const { return m_outgoing; }

private:
    TTable m_incoming{};
    TTable m_outgoing{};
    std::string m_fileName;
    bool m_loaded = false;
    std::string m_name;
    QString m_folder;
};

class TCharSetList
{
public:
    TCharSetList() = default;
    virtual ~TCharSetList() = default;
    TCharSetList(const TCharSetList &) = delete;
    TCharSetList &operator=(const TCharSetList &) = delete;

    // Appends the entry and returns its index; a missing entry raises the assertion error.
    virtual int Add(std::unique_ptr<TCharSet> charSet);
    // Creates an entry for the file name (in the folder of the last CreateListOfCharSets)
    // and appends it.
    virtual int AddCharSet(const std::string &fileName);

    void Clear();
    int GetCount() const { return static_cast<int>(m_items.size()); }
    // The entry at index; an index outside 0..count-1 raises the assertion error.
    TCharSet &GetCharset(int index) const;
    // Index of the last entry whose file name equals fileName exactly; 0 ("None") when
    // none does.
    int GetCharSetIndex(const std::string &fileName) const;
    std::string ConvertEncoding(std::string_view text, int index, int direction) const;

    // Rebuilds the list: the "None" entry, then one entry per "*.chr" entry of the folder.
    void CreateListOfCharSets(const QString &folder = DefaultCharSetFolder());

    const QString &GetFolder() const { return m_folder; }

private:
    std::vector<std::unique_ptr<TCharSet>> m_items;
    QString m_folder = DefaultCharSetFolder();
};
