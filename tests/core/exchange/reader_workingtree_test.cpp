// SPDX-License-Identifier: GPL-3.0-or-later
// The update document's parser and the reader's working tree.
#include "exchange/sessionprints.h"
#include "exchange/workingtree.h"
#include "util/gls_assert.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

// Parses a document and returns the text of its root's first child.
std::string FirstChildText(const std::string &inner)
{
    TUpdateParser parser;
    EXPECT_TRUE(parser.Parse("<gls><x>" + inner + "</x></gls>")) << inner;
    TWorkingTree tree;
    tree.DrawXML(parser);
    EXPECT_GE(tree.GetCount(), 2);
    // Index 0 is the root gls and index 1 is x. Checking the count first keeps the helper from
    // reading past the tree when a case fails.
    return tree.GetCount() >= 2 ? std::string(tree.GetText(1)) : std::string();
}

// Holds one markup string placed inside x and the text the tree must give for x.
struct TTextCase
{
    const char *inner;
    const char *text;
};

TEST(ReaderWorkingTree, ElementTextRules)
{
    const TTextCase cases[] = {
        {"abc", "abc"},
        {"  \r\n\t abc \r\n ", "abc"},
        {"a b  c", "a b  c"},                             // inner blanks stay
        {"&lt;b&gt; &quot;x&quot; &amp;", "<b> \"x\" &"}, // the four entities
        {"&amp;lt;", "&lt;"},                             // "&amp;" is decoded last
        {"&apos;&#65;&nbsp;&x", "&apos;&#65;&nbsp;&x"},   // no other entity is known
        {"one<y>child text</y>two", "one\r\ntwo"},        // runs joined, child text left out
        {"\n one \n<y/>\n<z/>\n two \n", "one\r\ntwo"},   // blank runs between children dropped
        {"<y>child</y>", ""},                             // only children
        {"a<!-- note -->b", "a\r\nb"},                    // a comment splits the run
        {"<?pi data?>x", "x"},                            // processing instruction ignored
        {"<![CDATA[ &lt;raw ]]>", "&lt;raw"},             // CDATA taken as it stands
        {"%D0%EE\xC0\xFF", "%D0%EE\xC0\xFF"},             // bytes stay bytes
        {"a\r\nb", "a\r\nb"},                             // line ends inside a run are kept
    };
    for (const TTextCase &c : cases)
        EXPECT_EQ(FirstChildText(c.inner), c.text) << c.inner;
}

TEST(ReaderWorkingTree, NodesInPreOrderWithLevelsAndParents)
{
    TUpdateParser parser;
    // The prolog, the comment and the root's attribute add no nodes, so only the ten elements are
    // counted.
    ASSERT_TRUE(parser.Parse("<?xml version=\"1.0\"?>\n<!-- reply -->\n"
                             "<gls a=\"1\"><ts>20060307090503</ts><ss>\n"
                             "<sn>S1<sid>S1</sid><pages><page><url>u</url></page></pages></sn>\n"
                             "<sn>S2</sn></ss><setstatus>1</setstatus></gls>"));
    TWorkingTree tree;
    tree.DrawXML(parser);
    struct
    {
        const char *name;
        int level, parent;
        const char *text;
        int subtreeEnd;
    } expected[] = {
        {"gls", 0, -1, "", 10}, {"ts", 1, 0, "20060307090503", 2},
        {"ss", 1, 0, "", 9},    {"sn", 2, 2, "S1", 8},
        {"sid", 3, 3, "S1", 5}, {"pages", 3, 3, "", 8},
        {"page", 4, 5, "", 8},  {"url", 5, 6, "u", 8},
        {"sn", 2, 2, "S2", 9},  {"setstatus", 1, 0, "1", 10},
    };
    ASSERT_EQ(tree.GetTemptreeItemsCount(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(tree.GetName(i), expected[i].name) << i;
        EXPECT_EQ(tree.GetLevel(i), expected[i].level) << i;
        EXPECT_EQ(tree.GetParent(i), expected[i].parent) << i;
        EXPECT_EQ(tree.GetText(i), expected[i].text) << i;
        EXPECT_EQ(tree.GetSubtreeEnd(i), expected[i].subtreeEnd) << i;
    }
}

TEST(ReaderWorkingTree, RootWithoutChildrenGivesAnEmptyTree)
{
    TUpdateParser parser;
    TWorkingTree tree;
    // A root is drawn only when it has at least one element child. Text or a comment under the
    // root is not enough.
    for (const char *doc : {"<gls/>", "<gls>text only</gls>", "<gls><!-- c --></gls>"}) {
        ASSERT_TRUE(parser.Parse(doc)) << doc;
        tree.DrawXML(parser);
        EXPECT_TRUE(tree.IsEmpty()) << doc;
    }
    // A cleared parser gives an empty tree too, also after a full one.
    ASSERT_TRUE(parser.Parse("<gls><ss/></gls>"));
    tree.DrawXML(parser);
    // The root and ss make two nodes.
    EXPECT_EQ(tree.GetCount(), 2);
    parser.Clear();
    // After Clear, DrawXML empties the tree instead of keeping the two earlier nodes, so asking
    // for node 0 throws EGlsAssertion.
    tree.DrawXML(parser);
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_THROW(tree.GetName(0), EGlsAssertion);
}

TEST(ReaderWorkingTree, MalformedRepliesAreParseFailures)
{
    // Two roots, or text before or after the root, are refused even though each piece would be
    // well-formed alone.
    const char *replies[] = {
        "",
        "   \r\n",
        "Fatal error: server busy",
        "<gls><ss></gls>",
        "<gls><ss><sn>1</sn></ss>", // truncated
        "<gls",
        "<gls/><gls/>",
        "<gls/>trailing text",
        "leading text<gls/>",
        "<html><body><p>Error<br></p></body></html>",
        "<gls a=1/>",
    };
    for (const char *reply : replies) {
        // Each reply gets a fresh parser, so no state from an earlier case can carry over.
        TUpdateParser parser;
        EXPECT_FALSE(parser.Parse(reply)) << reply;
        EXPECT_FALSE(parser.IsParsed()) << reply;
        EXPECT_FALSE(parser.GetErrorText().empty()) << reply;
        EXPECT_EQ(parser.GetRootName(), "") << reply;
        TWorkingTree tree;
        tree.DrawXML(parser);
        EXPECT_TRUE(tree.IsEmpty()) << reply;
    }
    // A failure clears what an earlier parse held.
    TUpdateParser parser;
    ASSERT_TRUE(parser.Parse("<gls><ss/></gls>"));
    // This <gls> is never closed, so the parse fails, and IsParsed turns false even after a good
    // parse.
    EXPECT_FALSE(parser.Parse("<gls>"));
    EXPECT_FALSE(parser.IsParsed());
}

TEST(ReaderWorkingTree, ErrorRootExposesItsMessage)
{
    TUpdateParser parser;
    ASSERT_TRUE(
        parser.Parse("<?xml version=\"1.0\"?>\n<error>\n  Login failed &amp; session lost \n</error>\n"));
    // An error root parses successfully but is flagged. Its text is entity-decoded and trimmed of
    // the blank lines and spaces around it, and it yields no working tree.
    EXPECT_TRUE(parser.IsErrorDocument());
    EXPECT_EQ(parser.GetRootName(), "error");
    EXPECT_EQ(parser.GetRootText(), "Login failed & session lost");
    TWorkingTree tree;
    tree.DrawXML(parser);
    EXPECT_TRUE(tree.IsEmpty());

    // Parsing an ordinary document afterwards clears the error flag.
    ASSERT_TRUE(parser.Parse("<gls><ts>1</ts></gls>"));
    EXPECT_FALSE(parser.IsErrorDocument());
    EXPECT_EQ(parser.GetRootName(), "gls");
}

TEST(ReaderWorkingTree, TreeOutlivesTheParsersNextDocument)
{
    TUpdateParser parser;
    ASSERT_TRUE(parser.Parse("<gls><sn>first &amp; only<sid>S1</sid></sn></gls>"));
    TWorkingTree tree;
    // The tree keeps its own names and decoded texts, so the later parses and the Clear do not
    // change what it returns.
    tree.DrawXML(parser);
    ASSERT_TRUE(parser.Parse("<gls><other>x</other></gls>"));
    parser.Clear();
    // The three nodes are gls, sn and sid.
    ASSERT_EQ(tree.GetCount(), 3);
    EXPECT_EQ(tree.GetName(1), "sn");
    EXPECT_EQ(tree.GetText(1), "first & only");
    EXPECT_EQ(tree.GetText(2), "S1");
    // And the parser's next document is its own.
    ASSERT_TRUE(parser.Parse("<gls><other>y</other></gls>"));
    TWorkingTree second;
    // A second tree drawn from the new document sees y, while the first tree still gives its old
    // S1.
    second.DrawXML(parser);
    EXPECT_EQ(second.GetText(1), "y");
    EXPECT_EQ(tree.GetText(2), "S1");
}

TEST(ReaderWorkingTree, DeepNestingNeedsNoRecursion)
{
    // This is deep enough that one call per level could exhaust the stack, so both the parse and
    // DrawXML must walk the nesting without recursing.
    const int depth = 200000;
    std::string doc;
    for (int i = 0; i < depth; ++i)
        doc += "<e>";
    doc += "deep";
    for (int i = 0; i < depth; ++i)
        doc += "</e>";
    TUpdateParser parser;
    ASSERT_TRUE(parser.Parse(doc));
    TWorkingTree tree;
    tree.DrawXML(parser);
    // Every e is one node. The outermost e is index 0 and the innermost is index depth - 1 at
    // level depth - 1, holding the text. The outermost subtree ends at the node count.
    ASSERT_EQ(tree.GetCount(), depth);
    EXPECT_EQ(tree.GetLevel(depth - 1), depth - 1);
    EXPECT_EQ(tree.GetText(depth - 1), "deep");
    EXPECT_EQ(tree.GetSubtreeEnd(0), depth);
}

// Hostile shapes: very many runs of text in one element (between children whose texts
// are decoded), and very many distinct element names. Both are read in linear time and
// give what the rules say.
TEST(ReaderWorkingTree, ManyRunsAndManyNamesInLinearTime)
{
    const int count = 50000;
    std::string runs = "<gls><a>";
    std::string names = "<gls>";
    for (int i = 0; i < count; ++i) {
        // Each round adds one run of text x and one child b whose text is an entity. So a ends up
        // with count runs and count children.
        runs += "x<b>&amp;</b>";
        names += "<n" + std::to_string(i) + ">" + std::to_string(i) + "</n" + std::to_string(i) + ">";
    }
    runs += "</a></gls>";
    names += "</gls>";
    {
        TUpdateParser parser;
        parser.SetLimits(kMaxDocumentElements, count); // more children than a document may have
        ASSERT_TRUE(parser.Parse(runs));
        TWorkingTree tree;
        tree.DrawXML(parser);
        // The nodes are gls, a and count b children, hence count + 2.
        ASSERT_EQ(tree.GetCount(), count + 2);
        // "x" joined by CR LF (count * 3 - 2 bytes), cut at a field's length.
        EXPECT_EQ(tree.GetText(1).size(), kMaxFieldLength);
        EXPECT_EQ(parser.GetCut(), kCutText);
        // The cut keeps the beginning of the text: the first three runs with the CR LF joins
        // between them.
        EXPECT_EQ(tree.GetText(1).substr(0, 7), "x\r\nx\r\nx");
        // The last b's own text is decoded to & whatever happened to the text of a.
        EXPECT_EQ(tree.GetText(count + 1), "&");

        ASSERT_TRUE(parser.Parse(names));
        tree.DrawXML(parser);
        // The count is gls plus one node per distinct name. Each name keeps its own number as
        // text; for example index 5000 is n4999 with text 4999.
        ASSERT_EQ(tree.GetCount(), count + 1);
        for (int i : {0, 1, 4999, count - 1}) {
            EXPECT_EQ(tree.GetName(i + 1), "n" + std::to_string(i));
            EXPECT_EQ(tree.GetText(i + 1), std::to_string(i));
        }
    }
}

// The library reads the reply in place; it must decide exactly as its copying load of
// the same text does, up to the reply's last byte. A NUL byte is refused outright.
TEST(ReaderWorkingTree, EveryByteOfTheReplyCounts)
{
    // The explicit lengths make each std::string keep its embedded NUL and the bytes after it. The
    // parser therefore sees bytes that a C-string read would stop before.
    const struct
    {
        std::string reply;
        bool wellFormed;
    } cases[] = {
        {"<a/>", true},
        {"<a/>\r\n", true},
        {"<a/>x", false},
        {"<a/>xy", false},
        {"<gls><ts>1</ts></gls>\r\n>", false},
        {"<gls><ts>1</ts></gls>>", false},
        {"<gls><ts>1</ts></gls", false},
        {std::string("<gls><ts>1</ts></gls\0 junk <b>", 30), false},
        {std::string("<gls><ts>1\0</ts></gls>", 23), false},
        {std::string("<gls/>\0", 7), false},
    };
    for (const auto &c : cases) {
        TUpdateParser parser;
        // The reply is passed as a string_view over the whole string, so its size marks the end,
        // not the first NUL.
        EXPECT_EQ(parser.Parse(std::string_view(c.reply)), c.wellFormed) << c.reply;
        EXPECT_EQ(parser.IsParsed(), c.wellFormed) << c.reply;
        EXPECT_EQ(parser.GetErrorText().empty(), c.wellFormed) << c.reply;
    }
    TUpdateParser parser;
    EXPECT_FALSE(parser.Parse(std::string("<gls><ts>1</ts></gls\0 junk <b>", 30)));
    // The NUL check reports its own message, even though this reply also has unfinished markup
    // after the NUL.
    EXPECT_EQ(parser.GetErrorText(), "The reply holds a NUL byte");
}

// Random damage to realistic replies: the parser accepts exactly what the library's
// copying load accepts as one document, and its tree holds every element of it.
TEST(ReaderWorkingTree, InPlaceReadingDecidesAsTheCopyingLoad)
{
    const std::string bases[] = {
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<gls>\r\n<setstatus>1</setstatus>"
        "<ts>20060307100000</ts>\r\n<ss>\r\n<sn>a1<sid>a1</sid><ip>10.0.0.1</ip><visits>2</visits>"
        "<pages>\r\n<page><url>http%3A%2F%2Fx.com%2F</url><timeon>3</timeon><ts>20060307095900</ts></page>"
        "</pages><chat><ch>win</ch><id>7</id><authors><author><id>0</id><name>Ann+B</name></author>"
        "</authors><phrases><phrase><author>0</author><ts>20060307095930</ts>"
        "<text> Hi &amp;lt;b&amp;gt; &quot;there&quot; </text></phrase></phrases></chat></sn>\r\n"
        "<sn>b2<sid>b2</sid><request>4<name>Bo</name><question>?</question></request></sn></ss></gls>\r\n",
        "<error>\n  Login failed &amp; session lost \n</error>",
        "<gls><a/><b >x</b ><c\t/><d>\t</d><e>&lt;&gt;&amp;amp;&x;</e></gls>",
    };
    const std::vector<std::string> pieces = {
        "<",     ">", "/", "</a>", "<a>", "<a>t</a>", "<b/>",   "<!-- c -->", "<![CDATA[x]]>",
        "&amp;", "&", " ", "\r\n", "x",   "\xC0",     "</gls>", " v=\"1\"",   "]]>",
    };
    // A fixed seed makes every round, and so any failure, repeatable.
    std::mt19937 random(20061213);
    // below(n) gives a value in [0, n), or 0 when n is 0, so an empty range never divides by zero.
    auto below = [&](size_t n) { return n == 0 ? size_t(0) : static_cast<size_t>(random() % n); };
    TUpdateParser parser;
    int accepted = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string doc = bases[below(std::size(bases))];
        // The first three rounds keep their base unchanged. Later rounds apply one to three random
        // insertions, erasures or one-byte overwrites.
        const int changes = round < 3 ? 0 : 1 + static_cast<int>(below(3));
        for (int c = 0; c < changes; ++c) {
            // at may equal doc.size(). An insert there appends, an erase removes nothing, and the
            // overwrite is skipped.
            const size_t at = below(doc.size() + 1);
            switch (below(3)) {
            case 0:
                doc.insert(at, pieces[below(pieces.size())]);
                break;
            case 1:
                doc.erase(at, 1 + below(5));
                break;
            default:
                if (at < doc.size())
                    doc[at] = pieces[below(pieces.size())][0];
            }
        }
        pugi::xml_document copy;
        // The reference is pugixml's copying load of the same bytes as a fragment with CDATA,
        // which allows several top nodes and text beside them. The checks below then require
        // exactly one top element and only blank text outside it.
        const bool loaded = copy.load_buffer(doc.data(), doc.size(), pugi::parse_cdata | pugi::parse_fragment,
                                             pugi::encoding_utf8);
        size_t elements = 0, topElements = 0;
        bool textOutside = false;
        if (loaded) {
            for (pugi::xml_node top : copy.children()) {
                if (top.type() == pugi::node_element)
                    ++topElements;
                else if (std::string(top.value()).find_first_not_of(" \t\r\n") != std::string::npos)
                    textOutside = true;
            }
            elements = copy.select_nodes("//*").size();
        }
        const bool expected = loaded && topElements == 1 && !textOutside;
        ASSERT_EQ(parser.Parse(doc), expected) << doc << "\n" << parser.GetErrorText();
        if (!expected)
            continue;
        ++accepted;
        ASSERT_EQ(parser.Reply()->Nodes.size(), elements) << doc;
        EXPECT_EQ(parser.GetRootName(), copy.document_element().name()) << doc;
    }
    // At least 500 of the 5000 rounds must be accepted, so the comparison covers well-formed
    // inputs and not just refusals.
    EXPECT_GT(accepted, 500);
}

} // namespace

namespace {

// The names of a tree's nodes in order, with "=text" where a node has one.
std::string Outline(const TUpdateParser &parser)
{
    TWorkingTree tree;
    tree.DrawXML(parser);
    std::string out;
    for (int i = 0; i < tree.GetCount(); ++i) {
        // Names are joined by single spaces, as in "r a b=x" for a root r with an empty a and a b
        // holding x.
        out += (i ? " " : "") + std::string(tree.GetName(i));
        if (!tree.GetText(i).empty())
            out += "=" + std::string(tree.GetText(i));
    }
    return out;
}

TEST(ReaderWorkingTree, ElementsPastTheLimitsAreDroppedWhole)
{
    // Small limits show the rule; the scan must follow markup that holds '<' and '>'.
    const struct
    {
        size_t maxElements, maxChildren;
        std::string doc, outline;
        uint8_t cut;
    } cases[] = {
        {100, 100, "<r><a/><b>x</b></r>", "r a b=x", 0},
        {3, 100, "<r><a/><b>x<c/></b><d>y</d><e/></r>", "r a b=x", kCutElements},
        {100, 2, "<r><a/><b/><c>t<d/></c><e/></r>", "r a b", kCutChildren},
        // Children are counted per element: two under each.
        {100, 2, "<r><a><x/><y/><z/></a><b/></r>", "r a x y b", kCutChildren},
        {100, 2, "<!DOCTYPE r><r><!-- <c> --><a q=\"<>\" w='>'/><![CDATA[<c>]]><?p <c>?><b>1</b><c>2</c></r>",
         "r=<c> a b=1", kCutChildren},
        // Text around a dropped element stays.
        {100, 1, "<r>before<a/><b>x</b>after</r>", "r=before\r\nafter a", kCutChildren},
    };
    for (const auto &c : cases) {
        TUpdateParser parser;
        // maxElements caps the nodes kept in the whole document, and maxChildren caps those under
        // any one element. Anything over either limit is left out with its whole subtree, and
        // GetCut tells which limit was hit. In the second case r, a and b fill the three places,
        // so c, d and e are dropped.
        parser.SetLimits(c.maxElements, c.maxChildren);
        ASSERT_TRUE(parser.Parse(c.doc)) << c.doc << ": " << parser.GetErrorText();
        EXPECT_EQ(Outline(parser), c.outline) << c.doc;
        EXPECT_EQ(parser.GetCut(), c.cut) << c.doc;
    }
    // A dropped element that never ends leaves the document unfinished.
    TUpdateParser parser;
    parser.SetLimits(100, 1);
    EXPECT_FALSE(parser.Parse("<r><a/><b><c>"));
}

TEST(ReaderWorkingTree, LongTextsAreCutToTheirLimit)
{
    const std::string field(kMaxFieldLength + 100, 'f');
    const std::string line(kMaxChatLineLength + 100, 'l');
    // Each long text is 100 bytes over its limit, while shortLine is 100 bytes under the chat line
    // limit.
    const std::string shortLine(kMaxChatLineLength - 100, 's');
    TUpdateParser parser;
    ASSERT_TRUE(parser.Parse("<r><ip>" + field + "</ip><text>" + line + "</text><text>" + shortLine +
                             "</text><url>&amp;" + field + "</url><ua>a<x/>" + field + "</ua></r>"));
    EXPECT_EQ(parser.GetCut(), kCutText);
    TWorkingTree tree;
    tree.DrawXML(parser);
    ASSERT_EQ(tree.GetCount(), 7);
    // ip is a plain field, so it is cut at kMaxFieldLength.
    EXPECT_EQ(tree.GetText(1), field.substr(0, kMaxFieldLength));
    // text uses the chat line limit, not the field limit.
    EXPECT_EQ(tree.GetText(2), line.substr(0, kMaxChatLineLength));
    EXPECT_EQ(tree.GetText(3), shortLine);
    // The limit counts decoded bytes. &amp; becomes one byte, which leaves room for
    // kMaxFieldLength - 1 f's.
    EXPECT_EQ(tree.GetText(4), "&" + field.substr(0, kMaxFieldLength - 1));
    // The joined text (a, CR LF, then the field) is cut as a whole, so the cut falls inside the
    // field.
    EXPECT_EQ(tree.GetText(5), ("a\r\n" + field).substr(0, kMaxFieldLength));

    ASSERT_TRUE(parser.Parse("<r><ip>" + field.substr(0, kMaxFieldLength) + "</ip></r>"));
    // A text exactly at the limit is not a cut, so GetCut is 0 again. This also shows that each
    // parse resets the cut.
    EXPECT_EQ(parser.GetCut(), 0);
}

} // namespace

TEST(ReaderWorkingTree, TheParseTakesThePrintsOfEachSessionsFieldsAndPages)
{
    // One session with fields around its blocks, and a second without pages.
    const auto document = [](const std::string &country, const std::string &timeon, const std::string &url,
                             const std::string &line) {
        // S1 mixes the fields ip and country with pages, chat and request elements, while S2 holds
        // only ip.
        return "<gls><ts>1</ts><ss><sn>S1<ip>1.1.1.1</ip><pages><page><url>" + url + "</url><timeon>" +
               timeon + "</timeon></page></pages><country>" + country + "</country><chat><t>" + line +
               "</t></chat><request>5</request></sn><sn>S2<ip>2.2.2.2</ip></sn></ss></gls>";
    };
    struct TPrints
    {
        uint64_t s1 = 0, pages = 0, s2 = 0;
    };
    const auto printsOf = [](const std::string &text) {
        TUpdateParser parser;
        EXPECT_TRUE(parser.Parse(text));
        TWorkingTree tree;
        tree.DrawXML(parser);
        // The sessions and their pages block, in document order.
        std::vector<int> printed;
        // Prints lists the nodes the parse took a print of, as indices into the working tree.
        for (const TParsedReply::TNodePrint &p : parser.Reply()->Prints)
            printed.push_back(p.Node);
        // The indices follow pre-order: gls 0, ts 1, ss 2, S1's sn 3, ip 4, pages 5. S2's sn
        // begins where S1's subtree ends.
        const int ss = 2, s1 = 3, pages = 5, s2 = tree.GetSubtreeEnd(s1);
        EXPECT_EQ(tree.GetName(ss), "ss");
        EXPECT_EQ(tree.GetName(pages), "pages");
        EXPECT_EQ(printed, (std::vector<int>{s1, pages, s2}));
        // Each is the print the reader would take itself: the fields but the blocks, and
        // the pages block without its time-on texts.
        TSubtreePrint fields, pagesPrint("timeon");
        // Visits only S1's direct children, jumping from each child to the end of its subtree.
        for (int child = s1 + 1; child < tree.GetSubtreeEnd(s1); child = tree.GetSubtreeEnd(child))
            if (!IsSessionBlock(tree.GetName(child)))
                fields.Add(tree, child);
        pagesPrint.Add(tree, pages);
        TPrints prints;
        EXPECT_TRUE(tree.FindPrint(s1, prints.s1));
        EXPECT_TRUE(tree.FindPrint(pages, prints.pages));
        EXPECT_TRUE(tree.FindPrint(s2, prints.s2));
        EXPECT_EQ(prints.s1, fields.Value());
        EXPECT_EQ(prints.pages, pagesPrint.Value());
        uint64_t none = 0;
        EXPECT_FALSE(tree.FindPrint(ss, none)); // asked out of order as well
        // Returning to s1 after s2 and ss still finds its print, so lookups need not follow
        // document order.
        EXPECT_TRUE(tree.FindPrint(s1, none));
        return prints;
    };
    const TPrints base = printsOf(document("DE", "10", "u1", "hi"));
    const TPrints timeon = printsOf(document("DE", "12", "u1", "hi"));
    const TPrints country = printsOf(document("FR", "10", "u1", "hi"));
    const TPrints url = printsOf(document("DE", "10", "u2", "hi"));
    const TPrints line = printsOf(document("DE", "10", "u1", "ho"));
    // A changed time-on leaves both prints equal, because the pages print skips timeon and the
    // session print leaves out the pages block.
    EXPECT_EQ(timeon.s1, base.s1);
    EXPECT_EQ(timeon.pages, base.pages);
    // The country is a session field, so it changes S1's print but not the pages print.
    EXPECT_NE(country.s1, base.s1);
    EXPECT_EQ(country.pages, base.pages);
    // The url lies inside pages, so only the pages print changes.
    EXPECT_EQ(url.s1, base.s1);
    EXPECT_NE(url.pages, base.pages);
    EXPECT_EQ(line.s1, base.s1); // the chat is a block of its own
    // S2's print depends only on S2, whatever S1's chat holds.
    EXPECT_EQ(line.s2, base.s2);
}
