// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/authors.h"

#include "util/gls_assert.h"

namespace {
constexpr const char *kUnit = "authors";
}

TAuthors::TAuthors()
{
    // Init puts the system author at index 0, so a new list is never empty.
    Init();
}

void TAuthors::Init()
{
    // The vector owns the authors and m_byId only points into it, so the two are always cleared
    // together.
    m_items.clear();
    m_byId.clear();
    m_visitor = nullptr;
    m_items.push_back(std::make_unique<TAuthor>(kSystemAuthorId, kSystemAuthorName));
    m_byId.emplace(kSystemAuthorId, m_items.back().get());
}

TAuthor &TAuthors::Add(const std::string &id, const std::string &name)
{
    GlsAssert(!id.empty(), "Empty author id not allowed in authors list!", kUnit);
    GlsAssert(!name.empty(), "Empty author name not allowed in authors list!", kUnit);
    // A known id keeps its object, so pointers that phrases hold stay valid and only the name
    // changes.
    if (TAuthor *author = GetAuthorById(id)) {
        author->SetName(name);
        return *author;
    }
    m_items.push_back(std::make_unique<TAuthor>(id, name));
    m_byId.emplace(id, m_items.back().get());
    // m_visitor is set only when id "0" is first appended; a later Add for "0" takes the branch
    // above and just renames it.
    if (id == kVisitorAuthorId)
        m_visitor = m_items.back().get();
    return *m_items.back();
}

TAuthor *TAuthors::GetAuthorById(const std::string &id) const
{
    const auto found = m_byId.find(id);
    return found == m_byId.end() ? nullptr : found->second;
}

std::string TAuthors::GetAuthorNameById(const std::string &id) const
{
    const TAuthor *author = GetAuthorById(id);
    return author ? author->GetName() : std::string("Unknown author");
}

TAuthor *TAuthors::GetAuthor(int index) const
{
    // Checked as int, so a negative index cannot wrap to a large size_t.
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}
