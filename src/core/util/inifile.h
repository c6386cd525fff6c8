// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Settings files in the Windows profile format: "[Section]" lines and "key=value"
// lines. Sections and keys are found case-insensitively; the file's order, its
// comments and every key we do not know stay as they are; a new key goes to the end
// of its section. Values are trimmed, and one pair of enclosing double or single
// quotes is removed, when read. Names and values are byte texts, and the file is read
// and written as bytes.
//
// Every write reaches the file at once, atomically (a temporary file renamed over
// the old one). Between BeginUpdate and EndUpdate (or inside a TBatch) writes collect
// in memory and the file is rewritten once at the end. A file that cannot be read
// reads as empty; a write that fails throws EIniFileError.
#include <QString>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class EIniFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TIniFile
{
public:
    explicit TIniFile(QString fileName);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    const QString &FileName() const { return m_fileName; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    // The trimmed value as it stands in the file, enclosing quotes kept.
    std::string ReadRawString(std::string_view section, std::string_view key, std::string_view def) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Decimal, or hexadecimal after "0x" or "$"; anything else gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int def) const;
    void WriteInteger(std::string_view section, std::string_view key, int value);
    // Any non-zero integer is true; a value that is no integer gives the default.
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    // Stored as 1 or 0.
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // Key names of a section, in file order.
    std::vector<std::string> ReadSection(std::string_view section) const;
    // Section names, in file order.
    std::vector<std::string> ReadSections() const;
    // Key names with their (unquoted) values, in file order.
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(std::string_view section) const;
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    void DeleteKey(std::string_view section, std::string_view key);
    void EraseSection(std::string_view section);

    // Nesting counts; the outermost EndUpdate writes the file when anything changed
    // and throws EIniFileError when that fails.
    void BeginUpdate();
    void EndUpdate();
    // Whether the file is kept readable and writable by its owner only (the default:
    // the console's ini files are private to the operator, and a file found with wider
    // rights is narrowed at its next write).
    void SetOwnerOnly(bool ownerOnly) { m_ownerOnly = ownerOnly; }

    // Defers writes to the end of a scope. Commit() writes and reports a failure by
    // throwing; a guard left without Commit() still writes, but can only log a failure.
    class TBatch
    {
    public:
        explicit TBatch(TIniFile &ini) : m_ini(&ini) { ini.BeginUpdate(); }
        ~TBatch();
        TBatch(const TBatch &) = delete;
        TBatch &operator=(const TBatch &) = delete;
        void Commit();

    private:
        TIniFile *m_ini;
    };

private:
    struct TEntry
    {
        std::string raw;   // the line as written
        std::string key;   // trimmed key name, when isKey
        std::string value; // trimmed value, when isKey
        bool isKey = false;
    };
    struct TSection
    {
        std::string name;
        std::string header; // the "[...]" line as written; empty for the lines before the first section
        std::vector<TEntry> entries;
    };
    struct TStamp
    {
        bool exists = false;
        int64_t size = -1;
        int64_t modified = -1;
        uint64_t generation = 0;
        bool operator==(const TStamp &) const = default;
    };

    void Refresh() const;
    void Load() const;
    TStamp CurrentStamp() const;
    void Changed();
    void Save();
    const TSection *FindSection(std::string_view name) const;
    TSection *FindSection(std::string_view name);
    const TEntry *FindEntry(std::string_view section, std::string_view key) const;

    QString m_fileName;
    bool m_ownerOnly = true;
    int m_updateDepth = 0;
    bool m_dirty = false;
    mutable bool m_loaded = false;
    mutable bool m_unreadable = false; // the file exists but could not be read
    mutable bool m_bom = false;
    mutable std::string m_eol;
    mutable std::vector<TSection> m_sections; // [0]: lines before the first section
    mutable TStamp m_stamp;
};

// A multi-line text stored as one ini value, the comma text of its lines: a line is
// quoted (inner quotes doubled) when it holds a blank, a control character (NUL bytes
// too), a quote or a comma, and the first of several lines always is. Nothing happens
// without an ini file.
void WriteIniMultilineString(TIniFile *ini, std::string_view section, std::string_view key,
                             std::string_view text);
// The lines of a stored multi-line value, each followed by CR LF. A value that does not
// start with a quote is one line as it stands; a missing key gives the default, one
// line with its own line breaks kept.
std::string ReadIniMultilineString(TIniFile *ini, std::string_view section, std::string_view key,
                                   std::string_view def);
