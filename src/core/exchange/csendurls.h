// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The push queue: pages to open in visitors' browsers. Entries travel with the next
// poll and are dropped once a poll has succeeded.
#include <memory>
#include <string>
#include <vector>

class TSendUrl
{
public:
    TSendUrl(std::string url, std::string sessionId) : Url(std::move(url)), SessionId(std::move(sessionId)) {}
    std::string Url;
    std::string SessionId;
};

class TSendUrlList
{
public:
    // Appends a push for the session; returns its index, or -1 when it could not be
    // added. An empty address or session id is an assertion error.
    int AddSendUrl(const std::string &url, const std::string &sessionId);
    // Appends an entry; returns its index. A missing entry is an assertion error.
    int Add(std::unique_ptr<TSendUrl> item);

    int Count() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    const TSendUrl &Get(int index) const;
    void Clear() { m_items.clear(); }
    // Drops the first count entries (those a poll has delivered).
    void DeleteFirst(int count);

private:
    std::vector<std::unique_ptr<TSendUrl>> m_items;
};
