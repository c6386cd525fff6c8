// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pages a visitor has opened, in order of arrival: page 0 is the entry page, the
// last one the current page.
#include "util/datetime.h"

#include <memory>
#include <string>
#include <vector>

class TPage
{
public:
    TPage() = default;
    TPage(std::string url, TDateTime timestamp, std::string timeon)
        : Url(std::move(url)), Timestamp(timestamp), Timeon(std::move(timeon))
    {
    }

    std::string Url;
    // When the page was opened (server clock); the zero value when unknown.
    TDateTime Timestamp;
    // Seconds spent on the page, as a signed decimal text.
    std::string Timeon;
    // The address and time stamp texts as the server sent them, kept by the reader when
    // it lists the page, so that the page reported again is known without decoding.
    bool HasReceivedTexts = false;
    std::string ReceivedUrl;
    std::string ReceivedTimestamp;

    // Same Url (exactly) and same Timestamp.
    bool IsIdentical(const TPage &other) const { return Url == other.Url && Timestamp == other.Timestamp; }
};

// The decimal text of the whole seconds between the two instants.
std::string CalculateTimeonValue(TDateTime a, TDateTime b);

class TPages
{
public:
    TPages() = default;
    TPages(const TPages &) = delete;
    TPages &operator=(const TPages &) = delete;

    // Appends the page and returns its index; a missing page raises the assertion error.
    int Add(std::unique_ptr<TPage> page);
    int GetCount() const { return static_cast<int>(m_items.size()); }
    // An invalid index raises the assertion error.
    TPage &GetPage(int index) const;
    bool IsValidIndex(int index) const { return index >= 0 && index < GetCount(); }
    // Url of the page, or "unknown page" for an invalid index.
    std::string GetPageUrl(int index) const;
    // Timeon of the page, or "--" for an invalid index.
    std::string GetPageTimeon(int index) const;
    // Whether an identical page is listed.
    bool IsPageListed(const TPage &page) const;

    // Brings the time-on values up to date with the session's duration (seconds up to
    // the latest server time) and start: the last page gets the time since it was
    // opened, every earlier page opened after the start (and next to known times) the
    // time until the next page; other pages keep their value. The earlier pages' values
    // depend only on the page times and the start, so while neither the number of pages
    // nor the start has changed since the last call, only the last page is computed
    // again. The result is always that of RecomputeTimeOnValues. The times of listed
    // pages are not changed.
    void UpdateTimeOnValues(int32_t duration, TDateTime start);
    // The same, every page computed again.
    void RecomputeTimeOnValues(int32_t duration, TDateTime start);
    // The last page's value alone.
    void UpdateLastPageTimeOnValue(int32_t duration, TDateTime start);
    // The last page's time on page for the session's duration as it stands now ("--"
    // when there is no page). Once the page has been given a value it follows the
    // duration, so that the second's tick moves the session's clock alone and the text
    // is made only for a row that is painted; before that, the text it came with.
    std::string GetLastPageTimeon(int32_t duration) const;
    // The last page, or nullptr (constant time, without looking into the list).
    TPage *GetLastPage() const { return m_last; }

private:
    std::vector<std::unique_ptr<TPage>> m_items;
    // The last page and its time, kept beside the list so that its value is computed
    // without visiting it, and the value it was last given (written again only when it
    // changes; -1 count: not given yet). The time-on values of listed pages are written
    // by these methods only.
    TPage *m_last = nullptr;
    TDateTime m_lastTimestamp;
    int64_t m_lastTimeon = 0;
    int m_lastTimeonCount = -1;
    // Seconds from the start to the last page's time, as of the last value given.
    int64_t m_lastOffset = 0;
    // The number of pages and the start when the earlier pages were last computed
    // (-1: never).
    int m_timeonCount = -1;
    TDateTime m_timeonStart;
};
