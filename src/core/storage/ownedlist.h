// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A list that owns its items, addressed by 0-based index as the settings lists are
// (filters, push URL presets). A null item or an index out of range raises the list's
// own assertion; Find answers null instead, for the getters that fall back to a text.
#include "util/gls_assert.h"

#include <memory>
#include <vector>

template <class T> class TOwnedList
{
public:
    // unit, indexMessage and addMessage name the assertions of this list.
    TOwnedList(const char *unit, const char *indexMessage, const char *addMessage)
        : m_unit(unit), m_indexMessage(indexMessage), m_addMessage(addMessage)
    {
    }

    // Appends; returns the new index.
    int Add(std::unique_ptr<T> item)
    {
        GlsAssert(item != nullptr, m_addMessage, m_unit);
        m_items.push_back(std::move(item));
        return GetCount() - 1;
    }
    void AddAsFirst(std::unique_ptr<T> item)
    {
        GlsAssert(item != nullptr, m_addMessage, m_unit);
        m_items.insert(m_items.begin(), std::move(item));
    }
    void Clear() { m_items.clear(); }
    void Delete(int index)
    {
        CheckIndex(index);
        m_items.erase(m_items.begin() + index);
    }
    int GetCount() const { return static_cast<int>(m_items.size()); }

    T &Get(int index) const
    {
        CheckIndex(index);
        return *m_items[static_cast<size_t>(index)];
    }
    const T *Find(int index) const
    {
        return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)].get() : nullptr;
    }

    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    void CheckIndex(int index) const { GlsAssert(index >= 0 && index < GetCount(), m_indexMessage, m_unit); }

    const char *m_unit;
    const char *m_indexMessage;
    const char *m_addMessage;
    std::vector<std::unique_ptr<T>> m_items;
};
