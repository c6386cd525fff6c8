// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Push URL presets: a title and a web address the operator often pushes to visitors.
#include "storage/ownedlist.h"

#include <memory>
#include <string>

class TPushUrl
{
public:
    TPushUrl() = default;
    TPushUrl(std::string title, std::string url) : Title(std::move(title)), Url(std::move(url)) {}

    std::string Title;
    std::string Url;
};

class TPushUrlList : public TOwnedList<TPushUrl>
{
public:
    TPushUrlList();

    // The preset at a 0-based index; an index out of range raises an assertion.
    TPushUrl &GetPushUrl(int index) const { return Get(index); }
    // The preset's fields; "unknown push url" when no preset is at that index.
    std::string GetPushUrlTitle(int index) const;
    std::string GetPushUrlUrl(int index) const;
};

class TIniFile;

// Section PushUrlList of config.ini: Count, then Title<k> and Url<k> for preset k (from
// 1). Loading empties the list and reads the presets in order; saving rewrites the
// section whole, the keys of the last preset first, in one write of the file; a failed
// write raises EIniFileError.
void LoadPushUrls(const TIniFile &ini, TPushUrlList &pushUrls);
void SavePushUrls(TIniFile &ini, const TPushUrlList &pushUrls);
