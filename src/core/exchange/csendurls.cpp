// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/csendurls.h"

#include "util/gls_assert.h"

#include <algorithm>
#include <new>

namespace {
const char *const kUnit = "csendurls";
}

int TSendUrlList::AddSendUrl(const std::string &url, const std::string &sessionId)
{
    GlsAssert(!url.empty(), "Empty url not allowed here!", kUnit);
    GlsAssert(!sessionId.empty(), "Empty session id not allowed here!", kUnit);
    try {
        return Add(std::make_unique<TSendUrl>(url, sessionId));
    } catch (const std::bad_alloc &) {
        // An allocation failure comes back as -1 instead of escaping as an exception.
        return -1;
    }
}

int TSendUrlList::Add(std::unique_ptr<TSendUrl> item)
{
    GlsAssert(item != nullptr, "Added item must be an object of TSendUrl class!", kUnit);
    m_items.push_back(std::move(item));
    // The new entry is last, so its index is the new size minus one: the first entry gets 0.
    return static_cast<int>(m_items.size()) - 1;
}

void TSendUrlList::DeleteFirst(int count)
{
    // Clamping makes a negative count drop nothing and a count beyond the list empty it: with 3
    // entries, DeleteFirst(5) removes all 3 and DeleteFirst(-1) removes none.
    const auto n = static_cast<size_t>(std::clamp(count, 0, Count()));
    m_items.erase(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(n));
}

const TSendUrl &TSendUrlList::Get(int index) const
{
    GlsAssert(index >= 0 && index < Count(), "Send url index out of bounds!", kUnit);
    return *m_items[static_cast<size_t>(index)];
}
