#include "storage/cpushurls.h"

#include "storage/listlimits.h"
#include "util/gls_assert.h"
#include "util/inifile.h"

#include <algorithm>

namespace {
constexpr const char *kUnit = "cpushurls";
constexpr const char *kIndexMessage = "Push url index in list out of bounds!";
constexpr const char *kAddMessage = "Added item must be an object of TPushUrl class!";
constexpr const char *kUnknownPushUrl = "unknown push url";
} // namespace

int TPushUrlList::Add(std::unique_ptr<TPushUrl> pushUrl)
{
    GlsAssert(pushUrl != nullptr, kAddMessage, kUnit);
    m_items.push_back(std::move(pushUrl));
    return GetCount() - 1;
}

void TPushUrlList::Delete(int index)
{
    GlsAssert(index >= 0 && index < GetCount(), kIndexMessage, kUnit);
    m_items.erase(m_items.begin() + index);
}

TPushUrl &TPushUrlList::GetPushUrl(int index) const
{
    GlsAssert(index >= 0 && index < GetCount(), kIndexMessage, kUnit);
    return *m_items[static_cast<size_t>(index)];
}

const TPushUrl *TPushUrlList::Find(int index) const
{
    return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}

std::string TPushUrlList::GetPushUrlTitle(int index) const
{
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
    pushUrls.Clear();
    if (!ini.SectionExists(kPushUrlSection))
        return;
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
    ini.EraseSection(kPushUrlSection);
    ini.WriteInteger(kPushUrlSection, "Count", pushUrls.GetCount());
    for (int k = pushUrls.GetCount(); k >= 1; --k) {
        const std::string suffix = std::to_string(k);
        const TPushUrl &pushUrl = pushUrls.GetPushUrl(k - 1);
        ini.WriteString(kPushUrlSection, "Title" + suffix, pushUrl.Title);
        ini.WriteString(kPushUrlSection, "Url" + suffix, pushUrl.Url);
    }
    batch.Commit();
}
