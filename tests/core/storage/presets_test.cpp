// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/cpushurls.h"
#include "storage/filterclass.h"
#include "util/gls_assert.h"
#include "util/inifile.h"

#include "model/sessions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

class PresetsTest : public ::testing::Test
{
protected:
    // A temporary folder that could not be made fails the test here, rather than later through
    // file writes that silently fail.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path() const { return dir.filePath(QStringLiteral("config.ini")); }
    // Opening WriteOnly truncates, so each call replaces the whole file; a failed ASSERT returns
    // only from this helper.
    void WriteFile(const QByteArray &text)
    {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // An unreadable file gives an empty array, so the contains checks that follow fail rather than
    // throw.
    QByteArray ReadFile() const
    {
        QFile file(Path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

// AssertionOf gives "unit: message" from an EGlsAssertion thrown by call, or "no assertion" when
// call returns normally; any other exception propagates to the test.
template <class F> std::string AssertionOf(F &&call)
{
    try {
        call();
    } catch (const EGlsAssertion &e) {
        return std::string(e.Unit()) + ": " + e.what();
    }
    return "no assertion";
}

TEST_F(PresetsTest, FiltersRoundTripInOrderWithLastKeysFirst)
{
    // Keys are out of order, with Name2 before Count, and an unrelated Stale key; loading goes by
    // index from 1 to Count, so order in the file does not matter.
    WriteFile("[MainSettings]\nSoundsOn=1\n[FilterList]\nName2=B\nCount=2\nName1="
              "A\nFilterString1=*index.html\n"
              "FilterString2=*.php\nStale=x\n");
    TIniFile ini(Path());
    TFilterList filters;
    // With no session list, no match counters are computed.
    Loadfilters(ini, filters, nullptr);
    ASSERT_EQ(filters.GetCount(), 2);
    EXPECT_EQ(filters.GetFilterName(0), "A");
    EXPECT_EQ(filters.GetFilterString(0), "*index.html");
    EXPECT_EQ(filters.GetFilterName(1), "B");

    // Saving rewrites the FilterList section with Count first, then entries from the highest index
    // down, drops Stale, and leaves MainSettings untouched.
    Savefilters(ini, filters);
    const QByteArray text = ReadFile();
    EXPECT_TRUE(text.contains("[MainSettings]\nSoundsOn=1\n"));
    EXPECT_TRUE(text.contains("[FilterList]\nCount=2\nName2=B\nFilterString2=*.php\nName1=A\n"
                              "FilterString1=*index.html\n"))
        << text.constData();
    EXPECT_FALSE(text.contains("Stale"));

    TFilterList again;
    // The list is read from a fresh TIniFile, so what it sees is what reached the disk, not the
    // cached ini object.
    Loadfilters(TIniFile(Path()), again, nullptr);
    ASSERT_EQ(again.GetCount(), 2);
    EXPECT_EQ(again.GetFilterName(0), "A");
    EXPECT_EQ(again.GetFilterString(1), "*.php");

    // An emptied list leaves the section with Count=0 only.
    again.Clear();
    Savefilters(ini, again);
    EXPECT_TRUE(ReadFile().contains("[FilterList]\nCount=0\n"));
    Loadfilters(ini, again, nullptr);
    EXPECT_EQ(again.GetCount(), 0);
}

TEST_F(PresetsTest, LoadedFiltersCountTheirMatches)
{
    WriteFile("[FilterList]\nCount=3\nName1=All\nFilterString1=*\nName2="
              "Index\nFilterString2=*index.html\n"
              "Name3=None\nFilterString3=*.nothing\n");
    TSessionList sessions;
    auto withIndex = std::make_unique<TSession>("a");
    withIndex->AddPage(std::make_unique<TPage>("http://x.com/", TDateTime(), "0"));
    // The upper-case page still matches *index.html, so session a counts for the Index filter.
    withIndex->AddPage(std::make_unique<TPage>("http://x.com/INDEX.HTML", TDateTime(), "0"));
    sessions.Add(std::move(withIndex));
    auto other = std::make_unique<TSession>("b");
    other->AddPage(std::make_unique<TPage>("http://x.com/about.php", TDateTime(), "0"));
    sessions.Add(std::move(other));
    sessions.Add(std::make_unique<TSession>("c")); // no pages: matches every filter

    TFilterList filters;
    Loadfilters(TIniFile(Path()), filters, &sessions);
    // Worked counts: All matches a, b and c, giving 3; Index matches a and the page-less c, giving
    // 2; None matches only c, giving 1.
    EXPECT_EQ(filters.GetFilterCounter(0), 3);
    EXPECT_EQ(filters.GetFilterCounter(1), 2);
    EXPECT_EQ(filters.GetFilterCounter(2), 1);
}

TEST_F(PresetsTest, PushUrlsRoundTripAndMissingKeysAreEmpty)
{
    // Count says 3, but only entry 1 is complete and entry 3 has just a title; every missing key
    // loads as an empty string.
    WriteFile("[PushUrlList]\nCount=3\nTitle1=Prices\nUrl1=http://x.com/"
              "prices\nTitle3=Contact\n");
    TIniFile ini(Path());
    TPushUrlList urls;
    LoadPushUrls(ini, urls);
    ASSERT_EQ(urls.GetCount(), 3);
    EXPECT_EQ(urls.GetPushUrlTitle(0), "Prices");
    EXPECT_EQ(urls.GetPushUrlUrl(0), "http://x.com/prices");
    EXPECT_EQ(urls.GetPushUrlTitle(1), "");
    EXPECT_EQ(urls.GetPushUrlUrl(2), "");

    // Every entry is written back, with its empty values, from index 3 down to 1.
    SavePushUrls(ini, urls);
    EXPECT_TRUE(ReadFile().contains("[PushUrlList]\nCount=3\nTitle3=Contact\nUrl3="
                                    "\nTitle2=\nUrl2=\nTitle1=Prices\n"
                                    "Url1=http://x.com/prices\n"))
        << ReadFile().constData();
    TPushUrlList again;
    LoadPushUrls(TIniFile(Path()), again);
    ASSERT_EQ(again.GetCount(), 3);
    EXPECT_EQ(again.GetPushUrlTitle(2), "Contact");

    // No section, or a damaged Count, gives an empty list.
    WriteFile("[PushUrlList]\nCount=many\n");
    // again held three items before this call, so a damaged Count must clear the list and not just
    // skip loading.
    LoadPushUrls(TIniFile(Path()), again);
    EXPECT_EQ(again.GetCount(), 0);
}

TEST(PresetLists, IndexesAndAddedItemsAreChecked)
{
    TFilterList filters;
    // Add returns the index of the new item; AddAsFirst pushes b to index 1, so c lands at 2.
    EXPECT_EQ(filters.Add(std::make_unique<TFilter>("b", "*b*")), 0);
    filters.AddAsFirst(std::make_unique<TFilter>("a", "*a*"));
    EXPECT_EQ(filters.Add(std::make_unique<TFilter>("c", "*c*")), 2);
    EXPECT_EQ(filters.GetFilter(0).Name, "a");
    EXPECT_EQ(filters.GetFilterName(1), "b");
    // Out-of-range name and string getters return a placeholder and the counter returns 0, while
    // GetFilter throws an assertion.
    EXPECT_EQ(filters.GetFilterName(3), "unknown filter");
    EXPECT_EQ(filters.GetFilterString(-1), "unknown filter");
    EXPECT_EQ(filters.GetFilterCounter(7), 0);
    EXPECT_EQ(AssertionOf([&] { filters.GetFilter(3); }),
              "filterclass: Filter index in filters list out of bounds!");
    EXPECT_EQ(AssertionOf([&] { filters.Add(nullptr); }),
              "filterclass: Added item must be an object of TFilter class!");
    EXPECT_EQ(AssertionOf([&] { filters.AddAsFirst(nullptr); }),
              "filterclass: Added item must be an object of TFilter class!");

    TPushUrlList urls;
    EXPECT_EQ(urls.Add(std::make_unique<TPushUrl>("t", "http://u")), 0);
    EXPECT_EQ(urls.GetPushUrl(0).Url, "http://u");
    EXPECT_EQ(urls.GetPushUrlTitle(1), "unknown push url");
    EXPECT_EQ(urls.GetPushUrlUrl(-1), "unknown push url");
    EXPECT_EQ(AssertionOf([&] { urls.GetPushUrl(-1); }), "cpushurls: Push url index in list out of bounds!");
    EXPECT_EQ(AssertionOf([&] { urls.Add(nullptr); }),
              "cpushurls: Added item must be an object of TPushUrl class!");
}

} // namespace
