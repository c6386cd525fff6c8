// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// URL filters: a name and a file-name mask over page addresses. The main window's
// filter selector narrows the visitors tree with them and shows how many sessions each
// one matches.
#include "storage/ownedlist.h"

#include <cstdint>
#include <string>

class TSessionList;

class TFilter
{
public:
    TFilter() = default;
    TFilter(std::string name, std::string filterString)
        : Name(std::move(name)), FilterString(std::move(filterString))
    {
    }

    std::string Name;
    std::string FilterString;
    // The number of sessions the filter matched when last counted.
    int32_t Counter = 0;
};

class TFilterList : public TOwnedList<TFilter>
{
public:
    TFilterList();

    // The filter at a 0-based index; an index out of range raises an assertion.
    TFilter &GetFilter(int index) const { return Get(index); }
    // The filter's fields; "unknown filter" (or 0) when no filter is at that index.
    std::string GetFilterName(int index) const;
    std::string GetFilterString(int index) const;
    int32_t GetFilterCounter(int index) const;

    // Recounts every filter's matches over the session list.
    void UpdateCounters(const TSessionList &sessions);
};

class TIniFile;

// Section FilterList of config.ini: Count, then Name<k> and FilterString<k> for filter
// k (from 1). Loading empties the list, reads the filters in order and counts each
// one's matches over the sessions (when given). Saving rewrites the section whole, the
// keys of the last filter first, in one write of the file; a failed write raises
// EIniFileError.
void Loadfilters(const TIniFile &ini, TFilterList &filters, const TSessionList *sessions);
void Savefilters(TIniFile &ini, const TFilterList &filters);
