#include "exchange/workingtree.h"

#include "util/gls_assert.h"

#include <pugixml.hpp>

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

void AppendElementText(std::string &out, const pugi::xml_node &element)
{
    bool first = true;
    // The parser keeps character data that comes first in an element as the element's
    // value (see Parse); later runs are child nodes.
    AppendRun(out, element.value(), true, first);
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        const pugi::xml_node_type type = child.type();
        if (type == pugi::node_pcdata || type == pugi::node_cdata)
            AppendRun(out, child.value(), type == pugi::node_pcdata, first);
    }
}

} // namespace

std::string GetElementText(const pugi::xml_node &element)
{
    std::string text;
    AppendElementText(text, element);
    return text;
}

// --- TUpdateParser ---------------------------------------------------------------------

TUpdateParser::TUpdateParser() : m_doc(std::make_shared<pugi::xml_document>()) {}

TUpdateParser::~TUpdateParser() = default;

pugi::xml_document &TUpdateParser::Writable()
{
    if (m_doc.use_count() > 1)
        m_doc = std::make_shared<pugi::xml_document>();
    return *m_doc;
}

bool TUpdateParser::Parse(std::string_view reply)
{
    Clear();
    // Entities are left to the element text rule (only four of them are known), line
    // ends are kept as they came, and the bytes are taken as they are: no conversion.
    // Character data that comes first in an element is kept in the element itself, which
    // spares a node for every leaf element.
    const unsigned options = pugi::parse_cdata | pugi::parse_fragment | pugi::parse_embed_pcdata;
    const pugi::xml_parse_result result =
        m_doc->load_buffer(reply.data(), reply.size(), options, pugi::encoding_utf8);
    if (!result) {
        const std::string error =
            std::string(result.description()) + " at offset " + std::to_string(result.offset);
        Clear();
        m_error = error;
        return false;
    }
    // Parsed as a fragment so that character data outside the root is seen: a document has
    // exactly one top-level element and nothing but blanks beside it.
    int elements = TrimRun(m_doc->value()).empty() ? 0 : 2;
    for (pugi::xml_node child = m_doc->first_child(); child; child = child.next_sibling()) {
        const pugi::xml_node_type type = child.type();
        if (type == pugi::node_element)
            ++elements;
        else if ((type == pugi::node_pcdata || type == pugi::node_cdata) && !TrimRun(child.value()).empty())
            elements = 2;
    }
    if (elements != 1) {
        const std::string error =
            elements == 0 ? "No document element found" : "Content after the document element";
        Clear();
        m_error = error;
        return false;
    }
    m_parsed = true;
    return true;
}

void TUpdateParser::Clear()
{
    Writable().reset();
    m_parsed = false;
    m_error.clear();
}

pugi::xml_node TUpdateParser::Root() const
{
    return m_parsed ? m_doc->document_element() : pugi::xml_node();
}

std::string TUpdateParser::GetRootName() const
{
    return Root().name();
}

std::string TUpdateParser::GetRootText() const
{
    const pugi::xml_node root = Root();
    return root ? GetElementText(root) : std::string();
}

int TUpdateParser::GetRootChildCount() const
{
    int count = 0;
    for (pugi::xml_node child = Root().first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            ++count;
    return count;
}

// --- TWorkingTree ----------------------------------------------------------------------

void TWorkingTree::Clear()
{
    m_nodes.clear();
    m_kept.clear();
    m_doc.reset();
}

void TWorkingTree::FailNode()
{
    throw EGlsAssertion("Node not assigned!", "Unit1");
}

std::string_view TWorkingTree::Keep(std::string text)
{
    m_kept.push_back(std::move(text));
    return m_kept.back();
}

int TWorkingTree::GetLevel(int index) const
{
    int level = 0;
    for (int parent = GetNode(index).Parent; parent >= 0;
         parent = m_nodes[static_cast<size_t>(parent)].Parent)
        ++level;
    return level;
}

void TWorkingTree::AddNode(int parent, const char *name, const pugi::xml_node &element)
{
    TNode node;
    node.Parent = parent;
    node.SubtreeEnd = 0;
    node.Name = name;
    node.NameLength = static_cast<uint32_t>(std::char_traits<char>::length(node.Name));
    // The first run of character data (kept in the element by the parser), read in
    // place unless an entity must be decoded; later runs are found by the walk among the
    // children (AddRun).
    std::string_view text = TrimRun(element.value());
    if (text.find('&') != std::string_view::npos) {
        std::string decoded;
        AppendDecoded(decoded, text);
        text = Keep(std::move(decoded));
    }
    node.Text = text.data();
    node.TextLength = static_cast<uint32_t>(text.size());
    m_nodes.push_back(node);
}

void TWorkingTree::AddRun(int index, const pugi::xml_node &data)
{
    TNode &node = m_nodes[static_cast<size_t>(index)];
    bool first = node.TextLength == 0;
    std::string text(node.Text, node.TextLength);
    const size_t before = text.size();
    AppendRun(text, data.value(), data.type() == pugi::node_pcdata, first);
    if (text.size() == before)
        return;
    // Rare: character data between child elements.
    const std::string_view kept = Keep(std::move(text));
    node.Text = kept.data();
    node.TextLength = static_cast<uint32_t>(kept.size());
}

void TWorkingTree::DrawXML(const TUpdateParser &parser)
{
    Clear();
    const pugi::xml_node root = parser.Root();
    if (!root || parser.GetRootChildCount() == 0)
        return;
    m_doc = parser.Document();

    // Pre-order walk without recursion, so that a deeply nested reply cannot exhaust the
    // stack. Every node is visited once; its subtree end is filled in when the walk
    // leaves it.
    std::vector<int32_t> open;             // indexes of the nodes on the path from the root
    std::vector<pugi::xml_node> openNodes; // their elements
    AddNode(-1, root.name(), root);
    open.push_back(0);
    openNodes.push_back(root);
    pugi::xml_node next = root.first_child();
    for (;;) {
        // The parser keeps elements and character data only, and an element always has a
        // name: a node without one is character data.
        const char *name = "";
        while (next && !*(name = next.name())) {
            const pugi::xml_node_type type = next.type();
            if (type == pugi::node_pcdata || type == pugi::node_cdata)
                AddRun(open.back(), next);
            next = next.next_sibling();
        }
        if (next) {
            AddNode(open.back(), name, next);
            open.push_back(static_cast<int32_t>(m_nodes.size() - 1));
            openNodes.push_back(next);
            next = next.first_child();
            continue;
        }
        // The open element has no more children: close it and go on with its siblings.
        m_nodes[static_cast<size_t>(open.back())].SubtreeEnd = static_cast<int32_t>(m_nodes.size());
        next = openNodes.back().next_sibling();
        open.pop_back();
        openNodes.pop_back();
        if (open.empty())
            return;
    }
}
