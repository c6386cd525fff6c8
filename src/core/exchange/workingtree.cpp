// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/workingtree.h"

#include "exchange/sessionprints.h"
#include "util/gls_assert.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>

namespace {

// Blanks and line breaks that are removed at both ends of a run of character data.
bool IsTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimRun(std::string_view run)
{
    size_t begin = 0, end = run.size();
    while (begin < end && IsTrimmed(run[begin]))
        ++begin;
    while (end > begin && IsTrimmed(run[end - 1]))
        --end;
    return run.substr(begin, end - begin);
}

// Appends a run with "&lt;", "&gt;", "&quot;" and "&amp;" decoded. One pass from left to
// right gives the same result as replacing the four in that order with "&amp;" last:
// no replacement can form a new entity for a later one.
void AppendDecoded(std::string &out, std::string_view run)
{
    size_t pos = 0;
    while (pos < run.size()) {
        const size_t amp = run.find('&', pos);
        if (amp == std::string_view::npos) {
            out.append(run.substr(pos));
            return;
        }
        out.append(run.substr(pos, amp - pos));
        const std::string_view rest = run.substr(amp);
        if (rest.starts_with("&lt;")) {
            out.push_back('<');
            pos = amp + 4;
        } else if (rest.starts_with("&gt;")) {
            out.push_back('>');
            pos = amp + 4;
        } else if (rest.starts_with("&quot;")) {
            out.push_back('"');
            pos = amp + 6;
        } else if (rest.starts_with("&amp;")) {
            out.push_back('&');
            pos = amp + 5;
        } else {
            out.push_back('&');
            pos = amp + 1;
        }
    }
}

void AppendRun(std::string &out, std::string_view raw, bool decode, bool &first)
{
    const std::string_view run = TrimRun(raw);
    if (run.empty())
        return;
    if (!first)
        out.append("\r\n");
    first = false;
    if (decode)
        AppendDecoded(out, run);
    else
        out.append(run); // a CDATA section is taken as it stands
}

} // namespace

namespace {

bool Contains(std::string_view text, char c)
{
    return !text.empty() && std::memchr(text.data(), c, text.size()) != nullptr;
}

// The document's limits on elements, applied to the reply's bytes before the library
// reads them: an element over a limit is blanked whole (spaces are character data between
// elements, which the tree drops), so the library never builds a node for it. The scan
// follows the markup as the library does (comments, CDATA sections, processing
// instructions, declarations, quoted attribute values); it does not check the document,
// which the library does. One pass, linear in the reply.
class TLimitScan
{
public:
    TLimitScan(size_t maxElements, size_t maxChildren)
        : m_maxElements(maxElements), m_maxChildren(maxChildren)
    {
    }

    void Run(char *data, size_t size)
    {
        const std::string_view s(data, size);
        // The element children of every open element, the document's first.
        std::vector<uint32_t> children{0};
        size_t skipFrom = std::string_view::npos, skipLevel = 0;
        size_t pos = 0;
        for (;;) {
            const size_t lt = s.find('<', pos);
            if (lt == std::string_view::npos)
                break;
            const std::string_view rest = s.substr(lt);
            if (rest.starts_with("<!") || rest.starts_with("<?")) {
                const size_t end = rest.starts_with("<!--")        ? Past(s, lt + 4, "-->")
                                   : rest.starts_with("<![CDATA[") ? Past(s, lt + 9, "]]>")
                                   : rest[1] == '?'                ? Past(s, lt + 2, "?>")
                                                                   : Past(s, lt + 2, ">");
                if (end == std::string_view::npos)
                    break; // unterminated: the library names the fault
                pos = end;
                continue;
            }
            const size_t end = TagEnd(s, lt);
            if (end == std::string_view::npos)
                break;
            pos = end + 1;
            if (rest.starts_with("</")) {
                if (children.size() > 1)
                    children.pop_back();
                if (skipFrom != std::string_view::npos && children.size() == skipLevel) {
                    std::memset(data + skipFrom, ' ', pos - skipFrom);
                    skipFrom = std::string_view::npos;
                }
                continue;
            }
            const bool empty = s[end - 1] == '/';
            if (skipFrom == std::string_view::npos) {
                if (Elements >= m_maxElements || children.back() >= m_maxChildren) {
                    Cut |= Elements >= m_maxElements ? kCutElements : kCutChildren;
                    if (empty) {
                        std::memset(data + lt, ' ', pos - lt);
                        continue;
                    }
                    skipFrom = lt;
                    skipLevel = children.size();
                } else {
                    ++Elements;
                    ++children.back();
                }
            }
            if (!empty)
                children.push_back(0);
        }
        // An element over a limit that never ends: the rest goes (the library then finds
        // the document unfinished).
        if (skipFrom != std::string_view::npos)
            std::memset(data + skipFrom, ' ', size - skipFrom);
    }

    size_t Elements = 0; // elements kept
    uint8_t Cut = 0;

private:
    // The position after the first terminator at or after from, or npos.
    static size_t Past(std::string_view s, size_t from, std::string_view terminator)
    {
        const size_t at = s.find(terminator, from);
        return at == std::string_view::npos ? at : at + terminator.size();
    }
    // The '>' that ends the tag starting at lt (a '>' in a quoted value does not), or npos.
    static size_t TagEnd(std::string_view s, size_t lt)
    {
        for (size_t i = lt + 1; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '>')
                return i;
            if (c == '"' || c == '\'') {
                i = s.find(c, i + 1);
                if (i == std::string_view::npos)
                    return i;
            }
        }
        return std::string_view::npos;
    }

    const size_t m_maxElements, m_maxChildren;
};

// Replies are read only up to this size, so that every offset fits in 32 bits (the
// texts that change are never longer together than the reply).
constexpr size_t kMaxReplySize = size_t(1) << 30;

// Writes the nodes and the changed texts of one reply. Names and texts inside the reply's
// bytes are referred to where they stand; others are copied behind the reply when the
// writing is done.
class TTreeWriter
{
public:
    TTreeWriter(TParsedReply &reply, size_t elements)
        : m_reply(reply), m_base(reply.Texts.data()), m_size(reply.Texts.size())
    {
        m_reply.Nodes.clear();
        m_reply.Nodes.reserve(elements); // the scan counted them: no room to spare
    }

    // Adds an element after the last one (its parent is the element still open);
    // returns its index.
    int32_t AddElement(std::string_view name)
    {
        TTreeNode node;
        node.SubtreeEnd = 0;
        node.NameOffset = Place(name);
        node.NameLength = static_cast<uint32_t>(name.size());
        node.TextOffset = 0;
        node.TextLength = 0;
        m_reply.Nodes.push_back(node);
        return static_cast<int32_t>(m_reply.Nodes.size() - 1);
    }
    void Close(int32_t index) { Node(index).SubtreeEnd = static_cast<int32_t>(m_reply.Nodes.size()); }
    TTreeNode &Node(int32_t index) { return m_reply.Nodes[static_cast<size_t>(index)]; }
    size_t Count() const { return m_reply.Nodes.size(); }

    // A text as it stands in the reply, or copied when it lies elsewhere.
    void SetText(int32_t index, std::string_view text)
    {
        TTreeNode &node = Node(index);
        node.TextOffset = Place(text);
        node.TextLength = static_cast<uint32_t>(text.size());
    }
    // A run of text with its entities decoded.
    void SetDecodedText(int32_t index, std::string_view run)
    {
        TTreeNode &node = Node(index);
        node.TextOffset = static_cast<uint32_t>(m_size + m_extra.size());
        AppendDecoded(m_extra, run);
        node.TextLength = static_cast<uint32_t>(m_size + m_extra.size() - node.TextOffset);
    }

    // Cuts a text longer than its limit.
    void LimitText(int32_t index, size_t maxLength)
    {
        TTreeNode &node = Node(index);
        if (node.TextLength > maxLength) {
            node.TextLength = static_cast<uint32_t>(maxLength);
            m_reply.Cut |= kCutText;
        }
    }

    // Puts the copied texts behind the reply (which may move it: nothing may read the
    // reply's bytes by address after this).
    void Finish() { m_reply.Texts.append(m_extra); }

private:
    uint32_t Place(std::string_view text)
    {
        if (text.empty())
            return 0;
        if (text.data() >= m_base && text.data() + text.size() <= m_base + m_size)
            return static_cast<uint32_t>(text.data() - m_base);
        const size_t offset = m_size + m_extra.size();
        m_extra.append(text);
        return static_cast<uint32_t>(offset);
    }

    TParsedReply &m_reply;
    const char *const m_base;
    const size_t m_size;
    std::string m_extra;
};

// Copies the library's tree below the root into the reply's nodes.
class TLibraryTreeCopy
{
public:
    TLibraryTreeCopy(TParsedReply &reply, size_t elements) : m_writer(reply, elements) {}

    bool Draw(const pugi::xml_node &root)
    {
        // Pre-order walk without recursion, so that a deeply nested reply cannot exhaust
        // the stack. Every node is visited once; its subtree end is filled in when the
        // walk leaves it.
        Open(root);
        pugi::xml_node next = root.first_child();
        for (;;) {
            // The parser keeps elements and character data only, and an element always
            // has a name: a node without one is character data.
            const char *name = "";
            while (next && !*(name = next.name())) {
                const pugi::xml_node_type type = next.type();
                if (type == pugi::node_pcdata || type == pugi::node_cdata)
                    AddRun(next);
                next = next.next_sibling();
            }
            if (next) {
                if (m_writer.Count() >= static_cast<size_t>(INT32_MAX))
                    return false;
                Open(next);
                next = next.first_child();
                continue;
            }
            // The open element has no more children: close it and go on with its siblings.
            TOpen &closing = m_open.back();
            SetTextOf(closing);
            m_writer.Close(closing.Index);
            next = closing.Element.next_sibling();
            m_open.pop_back();
            if (m_open.empty()) {
                m_writer.Finish();
                return true;
            }
        }
    }

private:
    // An element the walk is inside of. Its first run of character data is kept in the
    // element by the library; later runs are found by the walk among the children and
    // gathered until the element is closed (so that an element of many runs is still
    // read in linear time). Each element's text is copied at most once, which keeps the
    // copied texts within the reply's length: the CR LF between two runs stands for the
    // markup of at least three bytes that separated them.
    struct TOpen
    {
        int32_t Index;
        pugi::xml_node Element;
        bool HasRuns = false;
        std::string Runs;
    };

    void Open(const pugi::xml_node &element)
    {
        const char *name = element.name();
        const int32_t index = m_writer.AddElement(std::string_view(name));
        m_open.push_back({index, element, false, std::string()});
    }

    // Adds a later run of character data to the text of the open element.
    void AddRun(const pugi::xml_node &data)
    {
        TOpen &open = m_open.back();
        bool first = true;
        if (!open.HasRuns) {
            AppendRun(open.Runs, open.Element.value(), true, first);
            open.HasRuns = true;
        }
        first = open.Runs.empty();
        AppendRun(open.Runs, data.value(), data.type() == pugi::node_pcdata, first);
    }

    void SetTextOf(const TOpen &element)
    {
        // A chat line may be longer than any other text.
        const size_t maxLength =
            std::string_view(element.Element.name()) == "text" ? kMaxChatLineLength : kMaxFieldLength;
        if (element.HasRuns) {
            m_writer.SetText(element.Index, std::string_view(element.Runs).substr(0, maxLength + 1));
        } else {
            // The only run, read in place unless an entity must be decoded.
            const std::string_view text = TrimRun(element.Element.value());
            if (Contains(text, '&'))
                m_writer.SetDecodedText(element.Index, text);
            else
                m_writer.SetText(element.Index, text);
        }
        m_writer.LimitText(element.Index, maxLength);
    }

    TTreeWriter m_writer;
    std::vector<TOpen> m_open;
};

} // namespace

// --- TUpdateParser ---------------------------------------------------------------------

TUpdateParser::TUpdateParser() = default;

TUpdateParser::~TUpdateParser() = default;

bool TUpdateParser::Parse(std::string reply)
{
    Clear();
    if (reply.size() > kMaxReplySize) {
        m_error = "The reply is too large";
        return false;
    }
    // Well-formed XML holds no NUL byte; the library, reading in place, would take one
    // for the end of the reply.
    if (Contains(reply, '\0')) {
        m_error = "The reply holds a NUL byte";
        return false;
    }
    auto parsed = std::make_shared<TParsedReply>();
    parsed->Texts = std::move(reply);
    TLimitScan limits(m_maxElements, m_maxChildren);
    limits.Run(parsed->Texts.data(), parsed->Texts.size());
    parsed->Cut = limits.Cut;
    m_scannedElements = limits.Elements;
    // Reading in place, the library takes the buffer's last byte for its end: a NUL
    // behind the reply's own last byte makes it read every byte of the reply, as its
    // copying load does. (A buffer with a byte to spare is not moved by this.)
    parsed->Texts.push_back('\0');
    if (!ParseWithLibrary(*parsed))
        return false;
    PrintSessionBlocks(*parsed);
    m_reply = std::move(parsed);
    return true;
}

unsigned ReplyParseOptions()
{
    // Entities are left to the element text rule (only four of them are known), line
    // ends are kept as they came, and the bytes are taken as they are: no conversion.
    // Character data that comes first in an element is kept in the element itself, which
    // spares a node for every leaf element.
    return pugi::parse_cdata | pugi::parse_fragment | pugi::parse_embed_pcdata;
}

bool TUpdateParser::ParseWithLibrary(TParsedReply &reply)
{
    if (!m_document)
        m_document = std::make_unique<pugi::xml_document>();
    pugi::xml_document &document = *m_document;
    // The library works in the reply's own bytes.
    const pugi::xml_parse_result result = document.load_buffer_inplace(
        reply.Texts.data(), reply.Texts.size(), ReplyParseOptions(), pugi::encoding_utf8);
    if (!result) {
        m_error = std::string(result.description()) + " at offset " + std::to_string(result.offset);
        return false;
    }
    // Parsed as a fragment so that character data outside the root is seen: a document has
    // exactly one top-level element and nothing but blanks beside it.
    int elements = TrimRun(document.value()).empty() ? 0 : 2;
    for (pugi::xml_node child = document.first_child(); child; child = child.next_sibling()) {
        const pugi::xml_node_type type = child.type();
        if (type == pugi::node_element)
            ++elements;
        else if ((type == pugi::node_pcdata || type == pugi::node_cdata) && !TrimRun(child.value()).empty())
            elements = 2;
    }
    bool drawn = false;
    if (elements != 1) {
        m_error = elements == 0 ? "No document element found" : "Content after the document element";
    } else {
        drawn = TLibraryTreeCopy(reply, m_scannedElements).Draw(document.document_element());
        if (!drawn)
            m_error = "Too many elements";
    }
    // The copy refers to the reply's bytes by offset; the library's tree is not needed
    // any more.
    document.reset();
    return drawn;
}

void TUpdateParser::Clear()
{
    // A reply that a working tree still reads is left to it.
    m_reply.reset();
    m_error.clear();
}

std::shared_ptr<const TParsedReply> TUpdateParser::Reply() const
{
    return m_reply;
}

std::string TUpdateParser::GetRootName() const
{
    if (!m_reply)
        return std::string();
    const TTreeNode &root = m_reply->Nodes[0];
    return std::string(std::string_view(m_reply->Texts).substr(root.NameOffset, root.NameLength));
}

std::string TUpdateParser::GetRootText() const
{
    return std::string(RootTextView());
}

std::string_view TUpdateParser::RootTextView() const
{
    if (!m_reply)
        return {};
    const TTreeNode &root = m_reply->Nodes[0];
    return std::string_view(m_reply->Texts).substr(root.TextOffset, root.TextLength);
}

bool TUpdateParser::IsErrorDocument() const
{
    return m_reply && GetRootName() == "error";
}

int TUpdateParser::GetRootChildCount() const
{
    if (!m_reply)
        return 0;
    const std::vector<TTreeNode> &nodes = m_reply->Nodes;
    int count = 0;
    for (int32_t child = 1; child < nodes[0].SubtreeEnd; child = nodes[static_cast<size_t>(child)].SubtreeEnd)
        ++count;
    return count;
}

// --- TWorkingTree ----------------------------------------------------------------------

void TWorkingTree::Clear()
{
    m_reply.reset();
    m_nodes = nullptr;
    m_texts = nullptr;
    m_count = 0;
    m_printHint = 0;
}

void TWorkingTree::FailNode()
{
    throw EGlsAssertion("Node not assigned!", "Unit1");
}

int TWorkingTree::GetParent(int index) const
{
    GetNode(index);
    // The parent is the nearest node before this one whose subtree holds it.
    for (int before = index - 1; before >= 0; --before)
        if (m_nodes[before].SubtreeEnd > index)
            return before;
    return -1;
}

int TWorkingTree::GetLevel(int index) const
{
    int level = 0;
    for (int parent = GetParent(index); parent >= 0; parent = GetParent(parent))
        ++level;
    return level;
}

void TWorkingTree::DrawXML(const TUpdateParser &parser)
{
    Clear();
    if (parser.GetRootChildCount() == 0)
        return;
    m_reply = parser.Reply();
    m_nodes = m_reply->Nodes.data();
    m_texts = m_reply->Texts.data();
    m_count = static_cast<int>(m_reply->Nodes.size());
}

bool TWorkingTree::FindPrint(int node, uint64_t &print) const
{
    if (!m_reply)
        return false;
    const std::vector<TParsedReply::TNodePrint> &prints = m_reply->Prints;
    size_t at = m_printHint;
    if (at >= prints.size() || prints[at].Node != node) {
        const auto found =
            std::lower_bound(prints.begin(), prints.end(), node,
                             [](const TParsedReply::TNodePrint &p, int n) { return p.Node < n; });
        at = static_cast<size_t>(found - prints.begin());
        if (at >= prints.size() || prints[at].Node != node)
            return false;
    }
    print = prints[at].Print;
    m_printHint = at + 1;
    return true;
}
