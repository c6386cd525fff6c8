// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/codepage.h"
#include "util/md5.h"
#include "util/utils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <set>

namespace {

// Byte text of a code-page string literal written in UTF-8 source.
std::string CP(const char *utf8)
{
    // The bytes come from whichever code page is current at the call, so the result depends on the
    // SetCodePage state that all tests share.
    return ToCodePage(QString::fromUtf8(utf8));
}

// The decoding rule read plainly, one copy per pass: the in-place decoder must agree.
std::string ReferenceUrlDecodeOnce(std::string_view text)
{
    // A copy is built each pass, so earlier output is never read again as input.
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '+' always becomes a space, even one that an earlier pass produced from "%2B".
        if (text[i] == '+') {
            result += ' ';
        } else if (text[i] == '%') {
            // An escape needs two characters after the '%', so a trailing "%" or "%4" adds
            // nothing.
            if (i + 2 < text.size()) {
                const int hi = HexDigitValue(text[i + 1]);
                const int lo = HexDigitValue(text[i + 2]);
                // Bad hex such as "%zz" adds nothing, and neither does "%00", because (hi | lo) is
                // zero only when both digits are zero; no pass ever yields a NUL byte.
                if (hi >= 0 && lo >= 0 && (hi | lo) != 0)
                    result += static_cast<char>(hi * 16 + lo);
            }
            // The two characters after a '%' are skipped whether or not they were hex. For "%%41",
            // the second '%' and the '4' are consumed and only "1" is kept.
            i += 2;
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace

TEST(CodePage, Windows1251ByDefaultAndUnencodableBecomesQuestionMark)
{
    // This holds only because SwitchingPages sets windows-1251 again before it ends.
    EXPECT_EQ(CodePageName().toLower(), "windows-1251");
    EXPECT_EQ(FromCodePage("\xC0\xE1\xB8 x"), QString::fromUtf8("Абё x"));
    EXPECT_EQ(ToCodePage(QString::fromUtf8("Абё x")), "\xC0\xE1\xB8 x");
    // The literal is split because the hex escape would otherwise take in the following 'b'.
    EXPECT_EQ(ToCodePage(QString::fromUtf8("a€b")), "a\x88"
                                                    "b");
    // A character with no byte in the page becomes one '?'. A character outside the Basic
    // Multilingual Plane also becomes a single '?', although it takes two UTF-16 units.
    EXPECT_EQ(ToCodePage(QString::fromUtf8("ä😀z")), "??z");
    // Every defined byte survives the trip through Unicode.
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        if (b != 0x98) {
            EXPECT_EQ(ToCodePage(FromCodePage(byte)), byte) << b;
        }
    }
}

TEST(CodePage, SwitchingPages)
{
    // A failed switch leaves the previous page in place.
    EXPECT_FALSE(SetCodePage("no-such-code-page"));
    EXPECT_EQ(CodePageName().toLower(), "windows-1251");
    ASSERT_TRUE(SetCodePage("UTF-8"));
    EXPECT_EQ(FromCodePage("\xD0\x90z"), QString::fromUtf8("Аz"));
    EXPECT_EQ(ToCodePage(QString::fromUtf8("Аz")), "\xD0\x90z");
    ASSERT_TRUE(SetCodePage("ISO-8859-1"));
    EXPECT_EQ(FromCodePage("\xE9"), QString::fromUtf8("é"));
    // ISO-8859-1 has no byte for the Cyrillic letter, so it becomes '?'.
    EXPECT_EQ(ToCodePage(QString::fromUtf8("éА")), "\xE9?");
    // Restores the default that the other tests in this binary expect.
    ASSERT_TRUE(SetCodePage("windows-1251"));
}

TEST(HtmlToText, Rules)
{
    const struct
    {
        const char *html;
        const char *text; // UTF-8
    } cases[] = {
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"a<br>b", "a\r\nb"},
        {"a   b", "a b"},
        {"&#1040;&#1041;", "АБ"},
        {"&#x41;&#X42;&lt;&gt;&quot;", "AB<>\""},
        {"a&nbsp;b", "a b"},
        {"  \t\r\n lead", "lead"},
        {"a <b> bold </b> c", "a bold c"},
        {"<br><br>a<br><br>b<br>", "a\r\nb\r\n"},
        {"x<!-- note -->y<?pi stuff?>z<![CDATA[data]]>!", "xyz!"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\r\nc"},
        {"<p>one</p><p>two</p>", "one\r\n\r\ntwo"},
        {"intro<div>block</div>tail", "intro\r\n\r\nblock\r\n\r\ntail"},
        {"<ul><li>a</li><li> b</li></ul>", "* a\r\n* b"},
        {"<pre>a   b\n c</pre>", "a   b\n c"},
        {"see <a href=\"www.x.com/p\">here</a>.", "see here http://www.x.com/p."},
        {"<a href=\"https://x.org\">x</a>", "x https://x.org"},
        {"<a href=\"mailto:me@x.org\">me</a>", "me mailto:me@x.org"},
        {"<a href=\"http://x.org\"><img src=\"i.png\" alt=\"Logo\"></a>", "Logo http://x.org"},
        {"<img src=\"i.png\" alt=\"Logo\">text", "text"},
        {"<a name=\"top\">anchor</a>", "anchor"},
        {"<b>unclosed <i>tags", "unclosed tags"},
        {"&unknownentity; x", "&unknownentity; x"},
        {"<script>var a=1;</script>ok", "ok"},
        {"", ""},
    };
    // The html goes in as bytes and the expected text is decoded from UTF-8 before the comparison.
    for (const auto &c : cases)
        EXPECT_EQ(GetTextFromHTMLEntities(c.html), QString::fromUtf8(c.text)) << c.html;
}

TEST(HtmlToText, CodePageInputAndHostileNesting)
{
    EXPECT_EQ(GetTextFromHTMLEntities(CP("Привет, <b>мир</b>")), QString::fromUtf8("Привет, мир"));
    // 20000 rounds give 40000 nested open tags. Either keeping the text or giving up with empty
    // output passes, but crashing or hanging does not.
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<div><span>";
    deep += "core";
    EXPECT_TRUE(GetTextFromHTMLEntities(deep).contains(QStringLiteral("core")) ||
                GetTextFromHTMLEntities(deep).isEmpty());
}

TEST(FindMatches, CaptureGroupsOfSuccessiveMatches)
{
    const char *hostExpr = "(?i)FTP|HTTP://([_a-z\\d\\-]+(\\.[_a-z\\d\\-]+)+)";
    const struct
    {
        const char *text;
        const char *expr;
        // This is how many successive matches are joined. The cases show captures concatenated
        // with no separator, and zero or a negative count still takes one match.
        int max;
        const char *result;
    } cases[] = {
        {"see http://www.Example.com/path", hostExpr, 1, "www.Example.com"},
        {"ftp://files.x.org then http://a.b", hostExpr, 1, ""},
        {"nothing here", hostExpr, 1, ""},
        {"q=a+b&x=1&q=c", "q=([^&]*)", 2147483647, "a+bc"},
        {"q=a&q=b&q=c", "q=([^&]*)", 2, "ab"},
        {"q=a&q=b&q=c", "q=([^&]*)", 0, "a"},
        {"q=a&q=b&q=c", "q=([^&]*)", -5, "a"},
        {"abc", "b", 1, ""},
        {"abc", "([", 1, ""},
    };
    // A pattern without a capture group, or one that does not compile, yields an empty string
    // rather than an error.
    for (const auto &c : cases)
        EXPECT_EQ(FindMatches(c.text, c.expr, c.max), c.result) << c.text << " ~ " << c.expr;
    // FindMatch returns the first capture only, so "43" is ignored.
    EXPECT_EQ(FindMatch("id=42;id=43", "id=(\\d+)"), "42");
    // Case-insensitive matching also applies to Cyrillic given as code-page bytes.
    EXPECT_EQ(FindMatch(CP("слово=Значение"), CP("(?i)СЛОВО=(\\S+)")), CP("Значение"));
}

TEST(UrlCoding, EncodeAndDecode)
{
    // Only letters, digits, '_' and '.' pass through unchanged. A space becomes '+', and even '-'
    // and '~' are escaped with uppercase hex.
    EXPECT_EQ(UrlEncode("a b-c~d.txt"), "a+b%2Dc%7Ed.txt");
    EXPECT_EQ(UrlEncode("\xE9"), "%E9");
    EXPECT_EQ(UrlEncode("100%"), "100%25");
    EXPECT_EQ(UrlEncode(""), "");
    EXPECT_EQ(UrlEncode(std::string("\0\n*Az09_.", 9)), "%00%0A%2AAz09_.");
    // The value is always two hex digits after the '%', with a leading zero when needed.
    EXPECT_EQ(CharToHex(0xAB), "%AB");
    EXPECT_EQ(CharToHex(0x05), "%05");

    const struct
    {
        const char *in;
        const char *out;
    } decode[] = {
        {"%2541", "A"}, {"a+b", "a b"},         {"%00x", "x"},    {"%zzx", "x"},        {"%4", ""},
        {"ab%", "ab"},  {"%e9%C0", "\xE9\xC0"}, {"%252541", "A"}, {"%25252541", "%41"}, {"%2B", " "},
        {"", ""},       {"plain", "plain"},     {"%%41", "1"},
    };
    // UrlDecode3 is three single passes in a row. "%252541" becomes "%2541", then "%41", then "A",
    // while "%25252541" would need a fourth pass and stops at "%41".
    for (const auto &c : decode)
        EXPECT_EQ(UrlDecode3(c.in), c.out) << c.in;
    // In one pass "%25" becomes '%' and '+' becomes a space, leaving "%41" undecoded.
    EXPECT_EQ(UrlDecodeOnce("%2541+"), "%41 ");
    // Every byte but 0 survives encoding and one decoding pass.
    std::string all;
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    // The '%' itself is escaped (as "100%25" shows), so one pass undoes exactly one encoding.
    EXPECT_EQ(UrlDecodeOnce(UrlEncode(all)), all);
}

TEST(UrlDecode, InPlacePassesAgreeWithThePlainRule)
{
    const char *texts[] = {
        "",          "plain",
        "a+b",       "%2541",
        "%252541",   "%25252541",
        "%00x",      "%0",
        "%",         "ab%",
        "ab%4",      "%zz%41",
        "%4g1",      "100%",
        "%2B%2b+",   "%E9%c3",
        "+%2B%252B", "%%41",
        "a%2%41b",   "%25%32%35",
        "\xC0%C0",   "%20%2520%252520",
    };
    // The in-place decoder must match the copying reference both for one pass and for three nested
    // passes. The inputs include truncated escapes, bad hex, escaped percent signs and high bytes.
    for (const char *text : texts) {
        EXPECT_EQ(UrlDecode3(text),
                  ReferenceUrlDecodeOnce(ReferenceUrlDecodeOnce(ReferenceUrlDecodeOnce(text))))
            << text;
        EXPECT_EQ(UrlDecodeOnce(text), ReferenceUrlDecodeOnce(text)) << text;
    }
}

TEST(TextHelpers, ReplaceIfThenTrailingSlash)
{
    // Matches are replaced left to right without overlap, so "aaa" keeps its last 'a'.
    EXPECT_EQ(ReplaceSub("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceSub("a b c", " ", "%20"), "a%20b%20c");
    // An empty pattern leaves the text unchanged rather than looping.
    EXPECT_EQ(ReplaceSub("abc", "", "x"), "abc");
    // Replaced text is not scanned again, so a replacement that contains the pattern cannot grow
    // without end.
    EXPECT_EQ(ReplaceSub("xx", "x", "xx"), "xxxx");
    EXPECT_EQ(IfThen(true, "A", "B"), "A");
    EXPECT_EQ(IfThen(false, "A", "B"), "B");
    // Every trailing slash goes, so a lone "/" becomes empty.
    EXPECT_EQ(RemoveTrailingSlash("host.com//"), "host.com");
    EXPECT_EQ(RemoveTrailingSlash("/"), "");
    EXPECT_EQ(RemoveTrailingSlash("a/b"), "a/b");
}

TEST(Countries, TableAndLookups)
{
    const auto table = CountryNameTable();
    EXPECT_EQ(table.size(), 243u);
    std::set<std::string_view> codes;
    for (const auto &row : table) {
        EXPECT_EQ(row.code.size(), 2u);
        codes.insert(row.code);
    }
    // Each of the 243 rows has a distinct two-letter code.
    EXPECT_EQ(codes.size(), 243u);
    const struct
    {
        const char *code;
        const char *name;
    } cases[] = {
        {"SB", "Solomon Islands"},
        {"UK", "United Kingdom"},
        {"GB", "Great Britain (UK)"},
        {"US", "United States"},
        {"CI", "Cote DIvoire (Ivory Coast)"},
        {"FX", "France, Metropolitan"},
        {"GS", "S. Georgia and S. Sandwich Isls."},
        {"AD", "Andorra"},
        {"ZW", "Zimbabwe"},
        {"de", "de"},
        {"", ""},
        {"XX", "XX"},
        {"USA", "USA"},
    };
    // Lookup is exact and case-sensitive. A code that is missing, lowercase or of the wrong length
    // comes back unchanged. UK and GB are separate rows.
    for (const auto &c : cases)
        EXPECT_EQ(GetFullCountryName(c.code), c.name) << c.code;
}

TEST(FileSize, Formatting)
{
    // The decimal separator follows the current locale, so expected texts are built with it.
    const std::string sep = ToCodePage(QLocale().decimalPoint());
    const struct
    {
        int64_t n;
        std::string text;
    } cases[] = {
        {0, "0 Bytes"},
        {-5, "-5 Bytes"},
        {512, "512 Bytes"},
        {1023, "1023 Bytes"},
        {1024, "1 KBytes"},
        {1025, "1" + sep + "1 KBytes"},
        {1536, "1" + sep + "5 KBytes"},
        {1048575, "1024 KBytes"},
        {1048576, "1 MBytes"},
        {1572864, "1" + sep + "5 MBytes"},
        {214748365, "204" + sep + "9 MBytes"},
        {2147483647, "2048 MBytes"},
        {5368709120LL, "5120 MBytes"},
        // Near the top of the range: no product may overflow.
        {INT64_MAX, "8796093022208 MBytes"},
        {INT64_MAX - 1048576 * 9 / 10, "8796093022207" + sep + "1 MBytes"},
    };
    // Tenths are rounded up and a zero tenth is dropped. For example, 1025 bytes is 1.00098 KB,
    // shown as 1.1, and 1048575 bytes is 1023.999 KB, shown as 1024. MBytes is the largest unit,
    // and values under 1024, negatives included, stay in Bytes.
    for (const auto &c : cases)
        EXPECT_EQ(formatFileSize(c.n), c.text) << c.n;
}

TEST(DebugSwitches, FollowTheFoldersAtEveryCall)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // The switches are folders under the current directory, looked up again at each call.
    EXPECT_FALSE(IsDebugOn());
    EXPECT_FALSE(IsDebugOnLevel(1));
    ASSERT_TRUE(QDir().mkpath(QStringLiteral("debug/1")));
    EXPECT_TRUE(IsDebugOn());
    EXPECT_TRUE(IsDebugOnLevel(1));
    // The "debug/1" folder turns on level 1 only.
    EXPECT_FALSE(IsDebugOnLevel(2));
    ASSERT_TRUE(QDir(QStringLiteral("debug")).removeRecursively());
    EXPECT_FALSE(IsDebugOn());
    // Puts back the directory for later tests. An ASSERT failure above returns first and skips
    // this.
    QDir::setCurrent(old);
}

TEST(SaveStringToFile, WritesCrLfLinesAndReportsFailure)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    const struct
    {
        std::string text;
        QByteArray file;
    } cases[] = {
        {"a\nb", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\rb\n\nc", "a\r\nb\r\n\r\nc\r\n"},
        {"", ""},
        {"\xC0\xE1", "\xC0\xE1\r\n"},
    };
    for (const auto &c : cases) {
        // The file is rewritten, not appended to, on each call. Any of "\n", "\r\n" or "\r"
        // becomes CRLF, a final CRLF is added to nonempty text, and empty text writes an empty
        // file.
        EXPECT_TRUE(SaveStringToFile(c.text, path));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.file) << c.text;
    }
    // A missing folder makes it throw rather than return false.
    EXPECT_THROW(SaveStringToFile("x", dir.filePath(QStringLiteral("missing/out.txt"))), std::runtime_error);
}

TEST(OpenUrl, CallsTheInstalledHandlerOnly)
{
    OpenUrl("http://nobody.example/"); // no handler: nothing happens
    QStringList opened;
    SetOpenUrlHandler([&](const QString &url) { opened << url; });
    OpenUrl("http://x.org/login.php");
    // The text reaches the handler unchanged, with no decoding or quoting.
    OpenUrl(QStringLiteral("mailto:a%20b <a@b.c>"));
    // The lambda captures the local list by reference, so the handler must be removed before the
    // list goes out of scope.
    SetOpenUrlHandler(nullptr);
    OpenUrl("http://again/");
    EXPECT_EQ(opened, QStringList({QStringLiteral("http://x.org/login.php"),
                                   QStringLiteral("mailto:a%20b <a@b.c>")}));
}

TEST(MD5, DigestText)
{
    const struct
    {
        std::string text;
        const char *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MD5DigestToStr(MD5String(c.text)), c.digest) << c.text;
    const char bytes[] = {'a', 'b', 'c'};
    // Hashing raw bytes gives the same digest as hashing the same text.
    EXPECT_EQ(MD5Buffer(bytes, 3), MD5String("abc"));
}
