#include "exchange/workingtree.h"

#include "util/gls_assert.h"

#include <pugixml.hpp>

#include <array>
#include <cstring>
#include <limits>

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

} // namespace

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

// Replies are read only up to this size, so that every offset fits in 32 bits (the
// texts that change are never longer than the reply).
constexpr size_t kMaxReplySize = size_t(1) << 30;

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

// Writes the nodes, the name table and the changed texts of one reply. Names and texts
// inside the reply's bytes are referred to where they stand; others are copied behind
// the reply when the writing is done.
class TTreeWriter
{
public:
    explicit TTreeWriter(TParsedReply &reply)
        : m_reply(reply), m_base(reply.Texts.data()), m_size(reply.Texts.size())
    {
        m_reply.Nodes.clear();
        m_reply.Names.clear();
    }

    // Adds an element after the last one (its parent is the element still open);
    // returns its index.
    int32_t AddElement(const char *name, size_t length)
    {
        TTreeNode node;
        node.SubtreeEnd = 0;
        node.NameId = Intern(name, static_cast<uint32_t>(length));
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
    // The text of a node, also while it is still held behind the reply.
    std::string_view TextOf(const TTreeNode &node) const
    {
        return std::string_view(At(node.TextOffset), node.TextLength);
    }

    // Puts the copied texts behind the reply (which may move it: nothing may read the
    // reply's bytes by address after this).
    void Finish() { m_reply.Texts.append(m_extra); }

private:
    const char *At(uint32_t offset) const
    {
        return offset < m_size ? m_base + offset : m_extra.data() + (offset - m_size);
    }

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

    bool IsName(uint32_t id, const char *name, uint32_t length) const
    {
        const TTreeName &known = m_reply.Names[id];
        return known.Length == length && std::memcmp(At(known.Offset), name, length) == 0;
    }

    // The id of a name, entered in the table when new. A reply uses a few dozen names:
    // the one last seen with the same first byte and length is tried first.
    uint32_t Intern(const char *name, uint32_t length)
    {
        const unsigned first = length ? static_cast<unsigned char>(name[0]) : 0u;
        uint32_t &recent = m_recent[(first * 31u + length) % m_recent.size()];
        if (recent != 0 && IsName(recent - 1, name, length))
            return recent - 1;
        if (m_slots.size() < 2 * (m_reply.Names.size() + 1))
            Grow();
        uint64_t hash = 1469598103934665603ull;
        for (uint32_t i = 0; i < length; ++i)
            hash = (hash ^ static_cast<unsigned char>(name[i])) * 1099511628211ull;
        const size_t mask = m_slots.size() - 1;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            if (m_slots[slot] == 0) {
                const uint32_t id = static_cast<uint32_t>(m_reply.Names.size());
                m_reply.Names.push_back({Place(std::string_view(name, length)), length});
                m_slots[slot] = id + 1;
                m_hashes.push_back(hash);
                recent = id + 1;
                return id;
            }
            if (IsName(m_slots[slot] - 1, name, length)) {
                recent = m_slots[slot];
                return m_slots[slot] - 1;
            }
        }
    }

    void Grow()
    {
        m_slots.assign(std::max<size_t>(64, m_slots.size() * 2), 0);
        const size_t mask = m_slots.size() - 1;
        for (uint32_t id = 0; id < m_hashes.size(); ++id) {
            size_t slot = m_hashes[id] & mask;
            while (m_slots[slot] != 0)
                slot = (slot + 1) & mask;
            m_slots[slot] = id + 1;
        }
    }

    TParsedReply &m_reply;
    const char *const m_base;
    const size_t m_size;
    std::string m_extra;
    std::array<uint32_t, 256> m_recent{}; // name ids + 1, 0 for none
    std::vector<uint32_t> m_slots;        // the name index: ids + 1, 0 for a free slot
    std::vector<uint64_t> m_hashes;       // the hash of every name, by id
};

// The single pass over a plain reply: an optional XML declaration first, then elements
// without attributes, each holding text or child elements (blank runs between children
// are fine), and nothing but blanks around the one root element. Writes the tree and
// returns true; returns false as soon as the reply holds anything else, which then goes
// to the library (and what was written is dropped).
bool ScanPlainReply(TParsedReply &reply)
{
    TTreeWriter writer(reply);
    const char *p = reply.Texts.data();
    const char *const end = p + reply.Texts.size();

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
            const int32_t index = open.back();
            if (writer.Node(index).TextLength != 0 || writer.Count() != static_cast<size_t>(index) + 1)
                return false;
            if (entities)
                writer.SetDecodedText(index, run);
            else
                writer.SetText(index, run);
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
            const TTreeNode &node = writer.Node(open.back());
            const TTreeName &name = reply.Names[node.NameId];
            const size_t length = name.Length;
            if (static_cast<size_t>(end - p) <= length ||
                std::memcmp(p, reply.Texts.data() + name.Offset, length) != 0)
                return false;
            p += length;
            if (HasClass(*p, kNameChar))
                return false;
            while (p != end && IsTrimmed(*p))
                ++p;
            if (p == end || *p != '>')
                return false;
            ++p;
            writer.Close(open.back());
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
        if (p == end || writer.Count() >= static_cast<size_t>(INT32_MAX))
            return false;
        const bool empty = *p == '/';
        if (empty)
            ++p;
        if (p == end || *p != '>')
            return false; // attributes and the rest
        ++p;
        const int32_t index = writer.AddElement(name, nameLength);
        if (empty) {
            writer.Close(index);
            rootDone = open.empty();
        } else {
            open.push_back(index);
        }
    }
    if (rootDone)
        writer.Finish();
    return rootDone;
}

// Copies the library's tree below the root into the reply's nodes.
class TLibraryTreeCopy
{
public:
    explicit TLibraryTreeCopy(TParsedReply &reply) : m_writer(reply) {}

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
            if (closing.HasRuns)
                m_writer.SetText(closing.Index, closing.Runs);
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
    // An element the walk is inside of, with the later runs of its text gathered until
    // it is closed (so that an element of many runs is still read in linear time).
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
        const int32_t index = m_writer.AddElement(name, std::char_traits<char>::length(name));
        // The first run of character data (kept in the element by the parser), read in
        // place unless an entity must be decoded; later runs are found by the walk among
        // the children (AddRun).
        const std::string_view text = TrimRun(element.value());
        if (Contains(text, '&'))
            m_writer.SetDecodedText(index, text);
        else
            m_writer.SetText(index, text);
        m_open.push_back({index, element, false, std::string()});
    }

    // Adds a later run of character data to the text of the open element.
    void AddRun(const pugi::xml_node &data)
    {
        TOpen &open = m_open.back();
        if (!open.HasRuns) {
            open.Runs.assign(m_writer.TextOf(m_writer.Node(open.Index)));
            open.HasRuns = true;
        }
        bool first = open.Runs.empty();
        AppendRun(open.Runs, data.value(), data.type() == pugi::node_pcdata, first);
    }

    TTreeWriter m_writer;
    std::vector<TOpen> m_open;
};

} // namespace

// --- TParsedReply ----------------------------------------------------------------------

TParsedReply::TParsedReply() = default;
TParsedReply::~TParsedReply() = default;

void TParsedReply::Clear()
{
    // The storage stays for the next reply.
    Nodes.clear();
    Names.clear();
    Texts.clear();
    if (Library)
        Library->reset();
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
    if (reply.size() > kMaxReplySize) {
        m_error = "The reply is too large";
        return false;
    }
    TParsedReply &parsed = Writable();
    // Room for the texts that change behind the reply, so that they seldom move it.
    parsed.Texts.reserve(reply.size() + reply.size() / 16 + 64);
    parsed.Texts.assign(reply);
    if (m_plainScan && ScanPlainReply(parsed)) {
        m_parsed = true;
        m_wasPlainScan = true;
        return true;
    }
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
        document.load_buffer_inplace(reply.Texts.data(), reply.Texts.size(), options, pugi::encoding_utf8);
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
    const bool drawn = TLibraryTreeCopy(reply).Draw(document.document_element());
    // The copy refers to the reply's bytes by offset; the library's tree is not needed
    // any more.
    document.reset();
    if (!drawn)
        m_error = "Too many elements";
    return drawn;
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
    if (!m_parsed)
        return std::string();
    const TTreeName &name = m_reply->Names[m_reply->Nodes[0].NameId];
    return std::string(std::string_view(m_reply->Texts).substr(name.Offset, name.Length));
}

std::string TUpdateParser::GetRootText() const
{
    if (!m_parsed)
        return std::string();
    const TTreeNode &root = m_reply->Nodes[0];
    return std::string(std::string_view(m_reply->Texts).substr(root.TextOffset, root.TextLength));
}

bool TUpdateParser::IsErrorDocument() const
{
    return m_parsed && GetRootName() == "error";
}

int TUpdateParser::GetRootChildCount() const
{
    if (!m_parsed)
        return 0;
    const TLargeVector<TTreeNode> &nodes = m_reply->Nodes;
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
    m_names = nullptr;
    m_texts = nullptr;
    m_count = 0;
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
    m_names = m_reply->Names.data();
    m_texts = m_reply->Texts.data();
    m_count = static_cast<int>(m_reply->Nodes.size());
}
