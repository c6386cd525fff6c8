// SPDX-License-Identifier: GPL-3.0-or-later
// HTML fragment -> plain text: libxml2's forgiving HTML parser builds the tree, and
// this small renderer walks it with the few rules the console relies on.
#include "util/utils.h"

#include "util/codepage.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <cstring>
#include <mutex>

namespace {

bool NameIs(const xmlNode *node, const char *name)
{
    return xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar *>(name)) == 0;
}

bool IsOneOf(const xmlNode *node, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (NameIs(node, n))
            return true;
    return false;
}

// Elements set apart by a blank line: Enter and Leave request two breaks for them when no more
// specific rule earlier in their chains matches.
bool IsBlock(const xmlNode *node)
{
    return IsOneOf(node,
                   {"p",       "div",    "h1",    "h2",       "h3",      "h4",      "h5",      "h6",
                    "pre",     "ul",     "ol",    "dl",       "dir",     "menu",    "table",   "blockquote",
                    "address", "center", "form",  "fieldset", "hr",      "section", "article", "header",
                    "footer",  "nav",    "aside", "figure",   "caption", "noscript"});
}

// Elements whose content never reaches the text: Enter returns false for them, so their children
// are not walked and Leave does nothing for them.
bool IsSkipped(const xmlNode *node)
{
    return IsOneOf(node, {"script", "style", "head", "title", "object", "applet", "select", "textarea"});
}

// Returns a copy of the attribute and frees libxml2's; a missing attribute and an empty one both
// give an empty string, so HasAttribute tells them apart.
std::string Attribute(const xmlNode *node, const char *name)
{
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    if (!value)
        return {};
    std::string text(reinterpret_cast<const char *>(value));
    xmlFree(value);
    return text;
}

bool HasAttribute(const xmlNode *node, const char *name)
{
    return xmlHasProp(node, reinterpret_cast<const xmlChar *>(name)) != nullptr;
}

bool HasScheme(const QString &url)
{
    // scheme ":" with scheme = letter *(letter / digit / "+" / "-" / ".")
    if (url.isEmpty() || !url.at(0).isLetter() || url.at(0).unicode() > 127)
        return false;
    for (qsizetype i = 1; i < url.size(); ++i) {
        const char16_t c = url.at(i).unicode();
        if (c == u':')
            return true;
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                        c == u'+' || c == u'-' || c == u'.';
        if (!ok)
            return false;
    }
    return false;
}

// Builds the text in m_out while white space waits as a pending blank (m_space) or pending line
// breaks (m_breaks); Flush puts these out only before the next content, so whatever is still
// pending at the end is dropped.
class TTextRenderer
{
public:
    // Enter runs on the way down; when it refuses a node's children, or there are none, Leave runs
    // for that node and for each ancestor whose last child is done, until a next sibling is found.
    void Render(const xmlNode *root)
    {
        // Walks the tree without recursion, so a deeply nested fragment costs no stack.
        const xmlNode *node = root;
        while (node) {
            bool descend = Enter(node);
            if (descend && node->children) {
                node = node->children;
                continue;
            }
            while (node) {
                Leave(node, descend);
                // Every ancestor reached by climbing had its children walked, so it was entered
                // with true.
                descend = true;
                // The walk ends at root itself; its siblings and parent are never visited.
                if (node == root)
                    return;
                if (node->next) {
                    node = node->next;
                    break;
                }
                node = node->parent;
            }
        }
    }

    QString Result() const { return m_out; }

private:
    // Returns whether the node's children are rendered.
    bool Enter(const xmlNode *node)
    {
        switch (node->type) {
        case XML_TEXT_NODE:
            // libxml2 holds node content in UTF-8; a text node has no children to walk.
            AddText(QString::fromUtf8(reinterpret_cast<const char *>(node->content)));
            return false;
        case XML_ELEMENT_NODE:
            break;
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE:
            return true;
        default: // comments, processing instructions, character data sections
            return false;
        }
        if (IsSkipped(node))
            return false;
        // A counter, not a flag, so nested pre elements keep white space until the outermost one
        // closes.
        if (NameIs(node, "pre"))
            ++m_pre;
        if (NameIs(node, "br")) {
            LineBreak();
        } else if (NameIs(node, "li")) {
            // AddRaw puts out the pending break before the marker, so each item starts its own
            // line with "* ".
            RequestBreaks(1);
            AddRaw(QStringLiteral("* "));
        } else if (NameIs(node, "img")) {
            // Alt text is used only inside a link; elsewhere an image leaves nothing.
            if (m_anchorDepth > 0)
                AddText(QString::fromUtf8(Attribute(node, "alt")));
        } else if (IsOneOf(node, {"tr", "dt", "dd"})) {
            RequestBreaks(1);
        } else if (IsOneOf(node, {"td", "th"})) {
            m_space = true;
        } else if (IsBlock(node)) {
            RequestBreaks(2);
        }
        if (NameIs(node, "a"))
            ++m_anchorDepth;
        return true;
    }

    void Leave(const xmlNode *node, bool entered)
    {
        // For an element, entered is false only when IsSkipped held, and then Enter raised no
        // counter, so there is nothing to undo.
        if (node->type != XML_ELEMENT_NODE || !entered)
            return;
        if (NameIs(node, "pre"))
            --m_pre;
        if (NameIs(node, "a")) {
            --m_anchorDepth;
            if (HasAttribute(node, "href")) {
                QString target = QString::fromUtf8(Attribute(node, "href")).trimmed();
                if (!target.isEmpty()) {
                    if (!HasScheme(target))
                        target.prepend(QStringLiteral("http://"));
                    m_space = true;
                    AddRaw(target);
                }
            }
        } else if (IsOneOf(node, {"tr", "dt", "dd", "li"})) {
            RequestBreaks(1);
        } else if (IsBlock(node)) {
            RequestBreaks(2);
        }
    }

    static bool IsWhite(QChar c)
    {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
    }

    // An empty output counts as white, so the text never starts with a blank.
    bool EndsWithWhite() const { return m_out.isEmpty() || IsWhite(m_out.back()); }

    // Inside pre the text is added as it stands and a pending blank is dropped; elsewhere each run
    // of white space becomes one pending blank, so "a \n\t b" gives "a b".
    void AddText(const QString &text)
    {
        if (m_pre > 0) {
            if (!text.isEmpty())
                AddRaw(text, false);
            return;
        }
        for (const QChar c : text) {
            if (IsWhite(c)) {
                m_space = true;
                continue;
            }
            Flush();
            // A non-breaking space is a plain blank, kept as it stands.
            m_out += c == QChar(0xA0) ? QChar(u' ') : c;
        }
    }

    // Content that is not subject to white-space collapsing.
    void AddRaw(const QString &text, bool spaceBefore = true)
    {
        // A pending blank is dropped here when spaceBefore is false; otherwise Flush puts it out
        // before the text.
        if (!spaceBefore)
            m_space = false;
        Flush();
        m_out += text;
    }

    // Puts out the pending line breaks or blank before new content.
    void Flush()
    {
        // Requested breaks count the CR LF pairs already ending m_out, so a br followed by a p
        // (two requested) gives two pairs, not three; blanks before them are cut, and at the start
        // of the output the breaks are dropped.
        if (m_breaks > 0) {
            if (!m_out.isEmpty()) {
                int have = 0;
                for (qsizetype i = m_out.size();
                     i >= 2 && m_out.at(i - 1) == u'\n' && m_out.at(i - 2) == u'\r'; i -= 2)
                    ++have;
                while (m_out.endsWith(u' '))
                    m_out.chop(1);
                for (; have < m_breaks; ++have)
                    m_out += QStringLiteral("\r\n");
            }
            m_breaks = 0;
            m_space = false;
        }
        if (m_space && !EndsWithWhite())
            m_out += u' ';
        m_space = false;
    }

    // Requests do not add up: the largest wins, so a closing li (1) followed by a closing ul (2)
    // leaves 2.
    void RequestBreaks(int count) { m_breaks = std::max(m_breaks, count); }

    // Drops a pending blank, puts out pending block breaks, then adds one CR LF unless the output
    // is empty or ends with a line feed, so two br elements in a row give one line break.
    void LineBreak()
    {
        m_space = false;
        if (m_breaks > 0)
            Flush();
        if (!m_out.isEmpty() && !m_out.endsWith(u'\n')) {
            while (m_out.endsWith(u' '))
                m_out.chop(1);
            m_out += QStringLiteral("\r\n");
        }
    }

    QString m_out;
    bool m_space = false;
    int m_breaks = 0;
    int m_pre = 0;
    int m_anchorDepth = 0;
};

} // namespace

QString GetTextFromHTMLEntities(std::string_view html)
{
    static std::once_flag init;
    // libxml2's global setup runs once, even with callers on several threads.
    std::call_once(init, [] { xmlInitParser(); });

    QString source = FromCodePage(html);
    // The HTML parser reads character-data sections as text; we drop them.
    for (qsizetype at = source.indexOf(QLatin1String("<![CDATA[")); at >= 0;
         at = source.indexOf(QLatin1String("<![CDATA["), at)) {
        // "a<![CDATA[x]]>b" becomes "ab"; an unclosed section is cut to the end, and the search
        // goes on at the same position, where the rest of the text has moved.
        const qsizetype end = source.indexOf(QLatin1String("]]>"), at + 9);
        source.remove(at, end < 0 ? source.size() - at : end + 3 - at);
    }
    // The added "<l>" tag is in none of the renderer's lists, so it adds no breaks or text of its
    // own.
    const QByteArray input = QByteArrayLiteral("<l>") + source.toUtf8();
    htmlParserCtxtPtr context = htmlNewParserCtxt();
    if (!context)
        return {};
    // Keep parsing past broken markup, report nothing, and make no network access.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    htmlDocPtr doc = htmlCtxtReadMemory(context, input.constData(), static_cast<int>(input.size()), nullptr,
                                        "UTF-8", options);
    QString text;
    // A failed parse gives an empty text; the context is freed in both cases.
    if (doc) {
        TTextRenderer renderer;
        renderer.Render(reinterpret_cast<const xmlNode *>(doc));
        text = renderer.Result();
        xmlFreeDoc(doc);
    }
    htmlFreeParserCtxt(context);
    return text;
}
