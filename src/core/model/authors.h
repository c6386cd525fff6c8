// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Participants of a chat. Ids: "-1" is the system (lines the console writes itself),
// "0" the visitor, any other id an operator (our own operator uses the login).
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

inline constexpr const char *kSystemAuthorId = "-1";
inline constexpr const char *kSystemAuthorName = " ";
inline constexpr const char *kVisitorAuthorId = "0";

class TAuthor
{
public:
    TAuthor(std::string id, std::string name) : Id(std::move(id)), Name(std::move(name)) {}

    std::string Id;
    std::string Name;

    // Name, or Id when the name is empty.
    const std::string &GetName() const { return Name.empty() ? Id : Name; }
    void SetName(const std::string &name) { Name = name; }
};

class TAuthors
{
public:
    // Holds the system author.
    TAuthors();
    TAuthors(const TAuthors &) = delete;
    TAuthors &operator=(const TAuthors &) = delete;

    // Empties the list and adds the system author ("-1", " "). Phrases keep pointers to
    // authors, so a chat never calls this once it has lines.
    void Init();
    // Renames and returns the author with this id, or appends a new one. An empty id
    // or name raises the assertion error.
    TAuthor &Add(const std::string &id, const std::string &name);
    // The author with exactly this id, or nullptr. Constant time on average: the list
    // keeps an index by id (the id of a listed author does not change).
    TAuthor *GetAuthorById(const std::string &id) const;
    // GetName of that author, or "Unknown author".
    std::string GetAuthorNameById(const std::string &id) const;

    int GetCount() const { return static_cast<int>(m_items.size()); }
    // The author at index (0 <= index < count); nullptr outside.
    TAuthor *GetAuthor(int index) const;
    // The visitor ("0"), or nullptr (without a look-up).
    const TAuthor *GetVisitor() const { return m_visitor; }

private:
    std::vector<std::unique_ptr<TAuthor>> m_items;
    std::unordered_map<std::string, TAuthor *> m_byId;
    TAuthor *m_visitor = nullptr;
};
