#include "exchange/workingtree.h"

#include "util/gls_assert.h"

#include <pugixml.hpp>

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace {

// Characters of element names read by the single pass: ASCII letters, digits and the few
// marks names use. Anything else (high bytes included) leaves the reply to the library.
constexpr uint8_t kNameStart = 1;
constexpr uint8_t kNameChar = 2;

constexpr std::array<uint8_t, 256> MakeNameTable()
{
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool start = letter || c == '_' || c == ':';
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        table[static_cast<size_t>(c)] =
            static_cast<uint8_t>((start ? kNameStart | kNameChar : 0) | (other ? kNameChar : 0));
    }
    return table;
}
constexpr std::array<uint8_t, 256> kNameTable = MakeNameTable();

bool HasClass(char c, uint8_t cls)
{
    return (kNameTable[static_cast<unsigned char>(c)] & cls) != 0;
}

bool Contains(std::string_view text, char c)
{
    return !text.empty() && std::memchr(text.data(), c, text.size()) != nullptr;
}

const char kNoText[] = "";

// The first "<", "&" or NUL byte from p on (end when there is none): what ends a run of
// text or needs a closer look inside it.
const char *FindSpecial(const char *p, const char *end)
{
#ifdef __SSE2__
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i nul = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, lt), _mm_cmpeq_epi8(chunk, amp)),
                                          _mm_cmpeq_epi8(chunk, nul));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p != end && *p != '<' && *p != '&' && *p != '\0')
        ++p;
    return p;
}

// The single pass over a plain reply: an optional XML declaration first, then elements
// without attributes, each holding text or child elements (blank runs between children
// are fine), and nothing but blanks around the one root element. Writes the nodes and
// returns true; returns false as soon as the reply holds anything else, which then goes
// to the library (and the nodes written so far are dropped).
bool ScanPlainReply(TParsedReply &reply)
{
    std::vector<TTreeNode> &nodes = reply.Nodes;
    nodes.clear();
    const char *p = reply.Bytes.data();
    const char *const end = p + reply.Bytes.size();

    if (end - p > 5 && std::memcmp(p, "<?xml", 5) == 0 && IsTrimmed(p[5])) {
        const std::string_view rest(p, static_cast<size_t>(end - p));
        const size_t close = rest.find("?>");
        if (close == std::string_view::npos || Contains(rest.substr(0, close), '\0'))
            return false;
        p += close + 2;
    }

    std::vector<int32_t> open; // the elements not yet closed, from the root down
    bool rootDone = false;
    for (;;) {
        // The run of text up to the next tag.
        bool entities = false;
        const char *tag = FindSpecial(p, end);
        while (tag != end && *tag != '<') {
            if (*tag == '\0')
                return false;
            entities = true;
            tag = FindSpecial(tag + 1, end);
        }
        const std::string_view run = TrimRun(std::string_view(p, static_cast<size_t>(tag - p)));
        if (!run.empty()) {
            // Text is taken only as the first thing inside an element.
            if (open.empty())
                return false;
            const size_t index = static_cast<size_t>(open.back());
            TTreeNode &node = nodes[index];
            if (node.TextLength != 0 || nodes.size() != index + 1)
                return false;
            std::string_view text = run;
            if (entities) {
                std::string decoded;
                AppendDecoded(decoded, run);
                reply.Kept.push_back(std::move(decoded));
                text = reply.Kept.back();
            }
            node.Text = text.data();
            node.TextLength = static_cast<uint32_t>(text.size());
        }
        if (tag == end)
            break;
        p = tag + 1;
        if (p == end)
            return false;

        if (*p == '/') {
            // An end tag names the open element.
            if (open.empty())
                return false;
            ++p;
            TTreeNode &node = nodes[static_cast<size_t>(open.back())];
            const size_t length = node.NameLength;
            if (static_cast<size_t>(end - p) <= length)
                return false;
            for (size_t i = 0; i < length; ++i)
                if (p[i] != node.Name[i])
                    return false;
            p += length;
            if (HasClass(*p, kNameChar))
                return false;
            while (p != end && IsTrimmed(*p))
                ++p;
            if (p == end || *p != '>')
                return false;
            ++p;
            node.SubtreeEnd = static_cast<int32_t>(nodes.size());
            open.pop_back();
            rootDone = open.empty();
            continue;
        }

        // A start tag; comments, declarations, instructions and a second root are not plain.
        if (rootDone || !HasClass(*p, kNameStart))
            return false;
        const char *name = p;
        while (p != end && HasClass(*p, kNameChar))
            ++p;
        const size_t nameLength = static_cast<size_t>(p - name);
        while (p != end && IsTrimmed(*p))
            ++p;
        if (p == end || nodes.size() >= static_cast<size_t>(INT32_MAX))
            return false;
        const bool empty = *p == '/';
        if (empty)
            ++p;
        if (p == end || *p != '>')
            return false; // attributes and the rest
        ++p;
        nodes.push_back(
            {open.empty() ? -1 : open.back(), 0, static_cast<uint32_t>(nameLength), 0, name, kNoText});
        if (empty) {
            nodes.back().SubtreeEnd = static_cast<int32_t>(nodes.size());
            rootDone = open.empty();
        } else {
            open.push_back(static_cast<int32_t>(nodes.size() - 1));
        }
    }
    return rootDone;
}

// Copies the library's tree below the root into the nodes.
class TLibraryTreeCopy
{
public:
    explicit TLibraryTreeCopy(TParsedReply &reply) : m_reply(reply) {}

    void Draw(const pugi::xml_node &root)
    {
        m_reply.Nodes.clear();
        // Pre-order walk without recursion, so that a deeply nested reply cannot exhaust
        // the stack. Every node is visited once; its subtree end is filled in when the
        // walk leaves it.
        std::vector<int32_t> open;             // indexes of the nodes on the path from the root
        std::vector<pugi::xml_node> openNodes; // their elements
        AddNode(-1, root.name(), root);
        open.push_back(0);
        openNodes.push_back(root);
        pugi::xml_node next = root.first_child();
        for (;;) {
            // The parser keeps elements and character data only, and an element always
            // has a name: a node without one is character data.
            const char *name = "";
            while (next && !*(name = next.name())) {
                const pugi::xml_node_type type = next.type();
                if (type == pugi::node_pcdata || type == pugi::node_cdata)
                    AddRun(open.back(), next);
                next = next.next_sibling();
            }
            if (next) {
                AddNode(open.back(), name, next);
                open.push_back(static_cast<int32_t>(m_reply.Nodes.size() - 1));
                openNodes.push_back(next);
                next = next.first_child();
                continue;
            }
            // The open element has no more children: close it and go on with its siblings.
            m_reply.Nodes[static_cast<size_t>(open.back())].SubtreeEnd =
                static_cast<int32_t>(m_reply.Nodes.size());
            next = openNodes.back().next_sibling();
            open.pop_back();
            openNodes.pop_back();
            if (open.empty())
                return;
        }
    }

private:
    std::string_view Keep(std::string text)
    {
        m_reply.Kept.push_back(std::move(text));
        return m_reply.Kept.back();
    }

    void AddNode(int parent, const char *name, const pugi::xml_node &element)
    {
        TTreeNode node;
        node.Parent = parent;
        node.SubtreeEnd = 0;
        node.Name = name;
        node.NameLength = static_cast<uint32_t>(std::char_traits<char>::length(node.Name));
        // The first run of character data (kept in the element by the parser), read in
        // place unless an entity must be decoded; later runs are found by the walk among
        // the children (AddRun).
        std::string_view text = TrimRun(element.value());
        if (text.find('&') != std::string_view::npos) {
            std::string decoded;
            AppendDecoded(decoded, text);
            text = Keep(std::move(decoded));
        }
        node.Text = text.data();
        node.TextLength = static_cast<uint32_t>(text.size());
        m_reply.Nodes.push_back(node);
    }

    // Adds a later run of character data to the text of a node.
    void AddRun(int index, const pugi::xml_node &data)
    {
        TTreeNode &node = m_reply.Nodes[static_cast<size_t>(index)];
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

    TParsedReply &m_reply;
};

} // namespace

// --- TParsedReply ----------------------------------------------------------------------

TParsedReply::TParsedReply() = default;
TParsedReply::~TParsedReply() = default;

void TParsedReply::Clear()
{
    Nodes.clear(); // the storage stays for the next reply
    Bytes.clear();
    if (Library)
        Library->reset();
    Kept.clear();
}

// --- TUpdateParser ---------------------------------------------------------------------

TUpdateParser::TUpdateParser() = default;

TUpdateParser::~TUpdateParser() = default;

TParsedReply &TUpdateParser::Writable()
{
    // The reader holds the previous reply while the next one is parsed: two storages
    // take turns, so a steady stream of polls allocates nothing.
    if (!m_reply || m_reply.use_count() > 1) {
        if (m_spare && m_spare.use_count() == 1) {
            std::swap(m_reply, m_spare);
        } else {
            m_spare = std::move(m_reply); // still read by a working tree (or none yet)
            m_reply = std::make_shared<TParsedReply>();
        }
    }
    m_reply->Clear();
    return *m_reply;
}

bool TUpdateParser::Parse(std::string_view reply)
{
    Clear();
    TParsedReply &parsed = Writable();
    parsed.Bytes.assign(reply);
    if (m_plainScan && ScanPlainReply(parsed)) {
        m_parsed = true;
        m_wasPlainScan = true;
        return true;
    }
    parsed.Nodes.clear();
    parsed.Kept.clear();
    if (!ParseWithLibrary(parsed)) {
        std::string error = std::move(m_error);
        Clear();
        m_error = std::move(error);
        return false;
    }
    m_parsed = true;
    return true;
}

bool TUpdateParser::ParseWithLibrary(TParsedReply &reply)
{
    if (!reply.Library)
        reply.Library = std::make_unique<pugi::xml_document>();
    pugi::xml_document &document = *reply.Library;
    // Entities are left to the element text rule (only four of them are known), line
    // ends are kept as they came, and the bytes are taken as they are: no conversion.
    // Character data that comes first in an element is kept in the element itself, which
    // spares a node for every leaf element. The library works in the reply's own bytes.
    const unsigned options = pugi::parse_cdata | pugi::parse_fragment | pugi::parse_embed_pcdata;
    const pugi::xml_parse_result result =
        document.load_buffer_inplace(reply.Bytes.data(), reply.Bytes.size(), options, pugi::encoding_utf8);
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
    if (elements != 1) {
        m_error = elements == 0 ? "No document element found" : "Content after the document element";
        return false;
    }
    TLibraryTreeCopy(reply).Draw(document.document_element());
    return true;
}

void TUpdateParser::Clear()
{
    // A reply that a working tree still reads is left to it.
    if (m_reply && m_reply.use_count() == 1)
        m_reply->Clear();
    m_parsed = false;
    m_wasPlainScan = false;
    m_error.clear();
}

std::shared_ptr<const TParsedReply> TUpdateParser::Reply() const
{
    return m_parsed ? m_reply : nullptr;
}

std::string TUpdateParser::GetRootName() const
{
    return m_parsed ? std::string(m_reply->Nodes[0].Name, m_reply->Nodes[0].NameLength) : std::string();
}

std::string TUpdateParser::GetRootText() const
{
    return m_parsed ? std::string(m_reply->Nodes[0].Text, m_reply->Nodes[0].TextLength) : std::string();
}

bool TUpdateParser::IsErrorDocument() const
{
    const std::string_view error = "error";
    return m_parsed && std::string_view(m_reply->Nodes[0].Name, m_reply->Nodes[0].NameLength) == error;
}

int TUpdateParser::GetRootChildCount() const
{
    if (!m_parsed)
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
    m_count = 0;
}

void TWorkingTree::FailNode()
{
    throw EGlsAssertion("Node not assigned!", "Unit1");
}

int TWorkingTree::GetLevel(int index) const
{
    int level = 0;
    for (int parent = GetNode(index).Parent; parent >= 0; parent = m_nodes[parent].Parent)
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
    m_count = static_cast<int>(m_reply->Nodes.size());
}
