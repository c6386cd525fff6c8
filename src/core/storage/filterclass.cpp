// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/filterclass.h"

#include "storage/listlimits.h"

#include "model/sessions.h"
#include "util/inifile.h"

#include <algorithm>

namespace {
constexpr const char *kUnit = "filterclass";
constexpr const char *kIndexMessage = "Filter index in filters list out of bounds!";
constexpr const char *kAddMessage = "Added item must be an object of TFilter class!";
constexpr const char *kUnknownFilter = "unknown filter";
} // namespace

// These texts name the assertions raised on a bad index or a null item.
TFilterList::TFilterList() : TOwnedList(kUnit, kIndexMessage, kAddMessage) {}

std::string TFilterList::GetFilterName(int index) const
{
    const TFilter *filter = Find(index);
    // Find answers null for any index out of range, so the fallback text replaces an assertion.
    return filter ? filter->Name : kUnknownFilter;
}

std::string TFilterList::GetFilterString(int index) const
{
    const TFilter *filter = Find(index);
    return filter ? filter->FilterString : kUnknownFilter;
}

int32_t TFilterList::GetFilterCounter(int index) const
{
    const TFilter *filter = Find(index);
    return filter ? filter->Counter : 0;
}

void TFilterList::UpdateCounters(const TSessionList &sessions)
{
    // The items are unique_ptrs, so each counter can be changed even through the list's const
    // iteration.
    for (const auto &filter : *this)
        filter->Counter = sessions.CountFiltered(filter->FilterString);
}

namespace {
constexpr const char *kFilterSection = "FilterList";
} // namespace

void Loadfilters(const TIniFile &ini, TFilterList &filters, const TSessionList *sessions)
{
    filters.Clear();
    if (!ini.SectionExists(kFilterSection))
        return;
    // Count is clamped to kMaxStoredListCount, and a zero or negative Count reads nothing.
    const int count = std::min(ini.ReadInteger(kFilterSection, "Count", 0), kMaxStoredListCount);
    // The keys are read from last to first, and each filter is inserted at the front, which leaves
    // the list in key order. With Count 3, filter 3 goes in first, then 2 ahead of it, then 1,
    // giving filters 1, 2, 3 at indexes 0, 1, 2.
    for (int k = count; k >= 1; --k) {
        const std::string suffix = std::to_string(k);
        auto filter = std::make_unique<TFilter>(ini.ReadString(kFilterSection, "Name" + suffix, ""),
                                                ini.ReadString(kFilterSection, "FilterString" + suffix, ""));
        if (sessions)
            filter->Counter = sessions->CountFiltered(filter->FilterString);
        filters.AddAsFirst(std::move(filter));
    }
}

void Savefilters(TIniFile &ini, const TFilterList &filters)
{
    TIniFile::TBatch batch(ini);
    // Erasing first drops the keys of filters beyond the new count.
    ini.EraseSection(kFilterSection);
    ini.WriteInteger(kFilterSection, "Count", filters.GetCount());
    for (int k = filters.GetCount(); k >= 1; --k) {
        const std::string suffix = std::to_string(k);
        // Key number k holds the filter at index k-1.
        const TFilter &filter = filters.GetFilter(k - 1);
        ini.WriteString(kFilterSection, "Name" + suffix, filter.Name);
        ini.WriteString(kFilterSection, "FilterString" + suffix, filter.FilterString);
    }
    // The batch's writes reach the file in this one commit.
    batch.Commit();
}
