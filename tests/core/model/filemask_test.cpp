// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/filemask.h"
#include "model/sessions.h"

#include <gtest/gtest.h>

// The mask must cover the whole text, and letters match in either case. "*" matches any run of
// characters, slashes included, and "?" matches exactly one. "[...]" takes single characters and
// ranges, "!" negates it, and a trailing "-" stands for itself. "[]" matches nothing, while "[!]"
// matches any one character. An empty mask matches only an empty text.
TEST(FileMask, MatchesWholeTextsIgnoringCase)
{
    struct Case
    {
        const char *text;
        const char *mask;
        bool expected;
    };
    const Case cases[] = {
        {"http://a.com/x/y.html", "*", true},
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"http://a.com/x/y.html", "*.html", true},
        {"http://a.com/x/Y.HTML", "*.html", true},
        {"http://a.com/x/y.html", "*.HTML", true},
        {"http://a.com/x/y.htm", "*.html", false},
        {"http://a.com/x/y.html?q=1", "*.html", false},
        {"http://s.com/shop/item/7", "*/shop/*", true}, // "*" runs over "/"
        {"http://s.com/shopping", "*/shop/*", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"aXbYc", "a*b*c", true},
        {"aXbY", "a*b*c", false},
        {"abcbc", "*bc", true},
        {"bx", "[a-c]x", true},
        {"Bx", "[a-c]x", true},
        {"dx", "[a-c]x", false},
        {"bx", "[!a-c]x", false},
        {"dx", "[!a-c]x", true},
        {"x", "[xyz]", true},
        {"-", "[a-]", true},
        {"x", "[]", false},
        {"x", "[!]", true},
        {"x[abc", "*[abc", true}, // an unclosed "[" stands for itself
        {"xabc", "*[abc", false},
        {"\xC0\xC1", "\xE0\xE1", true}, // Cyrillic letters of the code page, either case
        {"\xC0", "\xC1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchesMask(c.text, c.mask), c.expected) << '"' << c.text << "\" ~ \"" << c.mask << '"';
}

// There are eight stars over 20000 characters. A matcher that retried every split for each star
// would never finish, so both answers must come back quickly.
TEST(FileMask, LongTextsWithManyStarsStayCheap)
{
    const std::string text(20000, 'a');
    EXPECT_FALSE(MatchesMask(text, "*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(MatchesMask(text + "b", "*a*a*a*a*a*a*a*a*b"));
}

// A session with no pages passes every mask. A session with pages passes when at least one page
// address matches.
TEST(Session, FilterPassesWhenAnyPageMatches)
{
    TSession none("none");
    TSession second("second");
    second.AddPage(std::make_unique<TPage>("http://site/index.php", TDateTime(), "1"));
    second.AddPage(std::make_unique<TPage>("http://site/PRICE.HTML", TDateTime(), "1"));
    struct Case
    {
        const char *mask;
        bool none, second;
    };
    const Case cases[] = {
        {"*", true, true},        {"*.html", true, true},
        {"*.jpg", true, false},   {"http://site/index.*", true, true},
        {"*[price", true, false}, // unreadable mask: no failure
    };
    TSessionList list;
    list.Add(std::make_unique<TSession>("a"));
    list.Add(std::make_unique<TSession>("b"));
    list.GetSession(1).AddPage(std::make_unique<TPage>("http://site/a.jpg", TDateTime(), "1"));
    for (const Case &c : cases) {
        EXPECT_EQ(none.IsFiltered(c.mask), c.none) << c.mask;
        EXPECT_EQ(second.IsFiltered(c.mask), c.second) << c.mask;
    }
    EXPECT_EQ(list.CountFiltered("*"), 2);
    EXPECT_EQ(list.CountFiltered("*.html"), 1);
    // Session "a" has no pages and always counts; "b" counts too because its a.jpg matches "*.JPG"
    // in any case.
    EXPECT_EQ(list.CountFiltered("*.JPG"), 2);
    // Only the page-less session passes "[unclosed".
    EXPECT_EQ(list.CountFiltered("[unclosed"), 1);
}
