// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/pages.h"

#include "util/gls_assert.h"
#include "util/utils.h"

namespace {
constexpr const char *kUnit = "pages";
}

std::string CalculateTimeonValue(TDateTime a, TDateTime b)
{
    return std::to_string(TimestampSecondsDiffrence(a, b));
}

int TPages::Add(std::unique_ptr<TPage> page)
{
    GlsAssert(page != nullptr, "Added item must be an object of TPage class!", kUnit);
    // m_last and its time are cached here. m_lastTimeonCount now differs from the count, so the
    // next update writes the new page's value even if the number is unchanged.
    m_last = page.get();
    m_lastTimestamp = page->Timestamp;
    m_items.push_back(std::move(page));
    return GetCount() - 1;
}

TPage &TPages::GetPage(int index) const
{
    GlsAssert(IsValidIndex(index), "Page index in pages list out of bounds!", kUnit);
    return *m_items[static_cast<size_t>(index)];
}

std::string TPages::GetPageUrl(int index) const
{
    return IsValidIndex(index) ? m_items[static_cast<size_t>(index)]->Url : std::string("unknown page");
}

std::string TPages::GetPageTimeon(int index) const
{
    return IsValidIndex(index) ? m_items[static_cast<size_t>(index)]->Timeon : std::string("--");
}

bool TPages::IsPageListed(const TPage &page) const
{
    // Searched from the end, since a page reported again is most likely among the newest.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if ((*it)->IsIdentical(page))
            return true;
    }
    return false;
}

void TPages::UpdateLastPageTimeOnValue(int32_t duration, TDateTime start)
{
    if (!m_last)
        return;
    // Example: duration 300 and an offset of 120 give a time on page of 180.
    m_lastOffset = TimestampSecondsDiffrence(m_lastTimestamp, start);
    const int64_t timeon = static_cast<int64_t>(duration) - m_lastOffset;
    // The count check makes a newly appended last page always receive a value, even one equal to
    // the previous page's.
    if (m_lastTimeonCount == GetCount() && m_lastTimeon == timeon)
        return; // the page holds this value already
    m_last->Timeon = std::to_string(timeon);
    m_lastTimeon = timeon;
    m_lastTimeonCount = GetCount();
}

std::string TPages::GetLastPageTimeon(int32_t duration) const
{
    if (!m_last)
        return "--";
    // No value given yet for the current last page: the text it was added with.
    if (m_lastTimeonCount != GetCount())
        return m_last->Timeon;
    return std::to_string(static_cast<int64_t>(duration) - m_lastOffset);
}

void TPages::UpdateTimeOnValues(int32_t duration, TDateTime start)
{
    // Earlier pages depend only on page times and the start, so while both are unchanged only the
    // last page needs work.
    if (m_timeonCount == GetCount() && m_timeonStart == start) {
        UpdateLastPageTimeOnValue(duration, start);
        return;
    }
    RecomputeTimeOnValues(duration, start);
}

void TPages::RecomputeTimeOnValues(int32_t duration, TDateTime start)
{
    if (m_items.empty())
        return;
    UpdateLastPageTimeOnValue(duration, start);
    const TDateTime zero;
    // Walks from the second-to-last page; each page's value is the gap to the page after it.
    for (int i = GetCount() - 2; i >= 0; --i) {
        TPage &page = *m_items[static_cast<size_t>(i)];
        const TPage &next = *m_items[static_cast<size_t>(i) + 1];
        // Pages opened before the start, or whose own or next time is the zero value, keep the
        // value they have.
        if (page.Timestamp >= start && page.Timestamp != zero && next.Timestamp != zero)
            page.Timeon = CalculateTimeonValue(next.Timestamp, page.Timestamp);
    }
    // Recorded so that UpdateTimeOnValues can take its short path until a page is added or the
    // start changes.
    m_timeonCount = GetCount();
    m_timeonStart = start;
}
