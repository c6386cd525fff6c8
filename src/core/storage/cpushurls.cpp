// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/cpushurls.h"

#include "storage/listlimits.h"
#include "util/inifile.h"

#include <algorithm>

namespace {
constexpr const char *kUnit = "cpushurls";
constexpr const char *kIndexMessage = "Push url index in list out of bounds!";
constexpr const char *kAddMessage = "Added item must be an object of TPushUrl class!";
constexpr const char *kUnknownPushUrl = "unknown push url";
} // namespace

// Hands the list its unit name and the texts it reports for a bad index or a bad added item.
TPushUrlList::TPushUrlList() : TOwnedList(kUnit, kIndexMessage, kAddMessage) {}

std::string TPushUrlList::GetPushUrlTitle(int index) const
{
    // Find, unlike GetPushUrl, gives nullptr rather than asserting, so an index with no preset
    // yields the fallback text.
    const TPushUrl *pushUrl = Find(index);
    return pushUrl ? pushUrl->Title : kUnknownPushUrl;
}

std::string TPushUrlList::GetPushUrlUrl(int index) const
{
    const TPushUrl *pushUrl = Find(index);
    return pushUrl ? pushUrl->Url : kUnknownPushUrl;
}

namespace {
constexpr const char *kPushUrlSection = "PushUrlList";
} // namespace

void LoadPushUrls(const TIniFile &ini, TPushUrlList &pushUrls)
{
    // Cleared before the section check, so a file without the section loads as an empty list.
    pushUrls.Clear();
    if (!ini.SectionExists(kPushUrlSection))
        return;
    // Count is capped at kMaxStoredListCount; a zero or negative Count reads nothing, and a
    // missing Title or Url key still adds a preset with an empty field.
    const int count = std::min(ini.ReadInteger(kPushUrlSection, "Count", 0), kMaxStoredListCount);
    for (int k = 1; k <= count; ++k) {
        const std::string suffix = std::to_string(k);
        pushUrls.Add(std::make_unique<TPushUrl>(ini.ReadString(kPushUrlSection, "Title" + suffix, ""),
                                                ini.ReadString(kPushUrlSection, "Url" + suffix, "")));
    }
}

void SavePushUrls(TIniFile &ini, const TPushUrlList &pushUrls)
{
    TIniFile::TBatch batch(ini);
    // Erasing first drops the keys of presets past the new count: saving 2 presets over 5 removes
    // Title3 to Url5.
    ini.EraseSection(kPushUrlSection);
    ini.WriteInteger(kPushUrlSection, "Count", pushUrls.GetCount());
    // Key k holds the preset at index k - 1.
    for (int k = pushUrls.GetCount(); k >= 1; --k) {
        const std::string suffix = std::to_string(k);
        const TPushUrl &pushUrl = pushUrls.GetPushUrl(k - 1);
        ini.WriteString(kPushUrlSection, "Title" + suffix, pushUrl.Title);
        ini.WriteString(kPushUrlSection, "Url" + suffix, pushUrl.Url);
    }
    // The erase and the writes above reach the file together here.
    batch.Commit();
}
