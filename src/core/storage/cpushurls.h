#pragma once
// Push URL presets: a title and a web address the operator often pushes to visitors.
#include <memory>
#include <string>
#include <vector>

class TPushUrl
{
public:
    TPushUrl() = default;
    TPushUrl(std::string title, std::string url) : Title(std::move(title)), Url(std::move(url)) {}

    std::string Title;
    std::string Url;
};

class TPushUrlList
{
public:
    // Appends; returns the new index. An empty preset is refused with an assertion.
    int Add(std::unique_ptr<TPushUrl> pushUrl);
    void Clear() { m_items.clear(); }
    void Delete(int index);
    int GetCount() const { return static_cast<int>(m_items.size()); }

    // The preset at a 0-based index; an index out of range raises an assertion.
    TPushUrl &GetPushUrl(int index) const;
    // The preset's fields; "unknown push url" when no preset is at that index.
    std::string GetPushUrlTitle(int index) const;
    std::string GetPushUrlUrl(int index) const;

private:
    const TPushUrl *Find(int index) const;
    std::vector<std::unique_ptr<TPushUrl>> m_items;
};

class TIniFile;

// Section PushUrlList of config.ini: Count, then Title<k> and Url<k> for preset k (from
// 1). Loading empties the list and reads the presets in order; saving rewrites the
// section whole, the keys of the last preset first, in one write of the file; a failed
// write raises EIniFileError.
void LoadPushUrls(const TIniFile &ini, TPushUrlList &pushUrls);
void SavePushUrls(TIniFile &ini, const TPushUrlList &pushUrls);
