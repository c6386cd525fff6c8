// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The update document as the reader sees it.
//
// TUpdateParser holds one parsed reply of the server. The reply is read as single-byte
// text: every byte of an element's text reaches the reader as the same byte (the server
// URL-encodes what is not plain ASCII, but raw high bytes are kept as they are).
//
// The parser turns a reply into a flat tree: one node per element, in pre-order (a node,
// then its subtree, then its next sibling), each with the end of its subtree, its name and
// its text. The XML library reads every reply in place and alone decides whether it is
// well-formed and names what is wrong with it; its tree is then copied into the flat
// form. Names and texts are referred to where they stand in the reply's bytes (only
// texts that change are copied), so a known session costs no allocation at all. A reply
// holding a NUL byte is not well-formed XML and is refused.
//
// TWorkingTree is the reader's view of a parsed reply. It shares the parser's tree (taking
// one costs no copy) and keeps it alive, so it stays valid when the parser is cleared or
// parses again. A parsed reply is never changed once the parser has handed it out: it
// may be read on another thread than the one that parsed it.
//
// The text of an element is the character data directly inside it (not that of its
// children). In each run of character data the entities "&lt;", "&gt;", "&quot;" and
// "&amp;" are decoded ("&amp;" last, so "&amp;lt;" gives "&lt;") and blanks and line
// breaks are removed at both ends; runs left empty are dropped and the others are joined
// with CR LF. Attributes, comments, processing instructions and the XML declaration are
// ignored.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
} // namespace pugi

// The limits of one document, far above what any site sends. What lies beyond them is
// not read: elements past the first kMaxDocumentElements, element children of one element
// past the first kMaxElementChildren (each is dropped whole, the document's bytes blanked
// before the XML library builds its tree, so that a hostile reply costs no more memory
// than one at the limits), and the bytes of a text past kMaxFieldLength
// (kMaxChatLineLength for a chat line's "text").
inline constexpr size_t kMaxDocumentElements = 4'000'000;
inline constexpr size_t kMaxElementChildren = 20'000;
inline constexpr size_t kMaxFieldLength = 8 * 1024;
inline constexpr size_t kMaxChatLineLength = 64 * 1024;

// What the limits cut from a document (bits of TParsedReply::Cut).
enum TDocumentCut : uint8_t {
    kCutElements = 1, // elements past kMaxDocumentElements
    kCutChildren = 2, // children past kMaxElementChildren
    kCutText = 4,     // texts past their length
};

// One node of the flat tree. Kept small: a reply of many sessions makes hundreds of
// thousands of nodes, and reading a reply means streaming them all.
struct TTreeNode
{
    int32_t SubtreeEnd;  // index of the first node after this node's subtree
    uint32_t NameOffset; // where its name starts in the reply's texts
    uint32_t NameLength;
    uint32_t TextOffset; // where its text starts in the reply's texts
    uint32_t TextLength;
};

// A parsed reply: its nodes and the texts they point into.
struct TParsedReply
{
    std::vector<TTreeNode> Nodes;
    // The reply's bytes as the library left them (reading in place, it writes a NUL byte
    // behind every name and text it found, over the markup that follows), one NUL byte
    // behind them, then the texts that had to change (entities decoded, runs joined).
    // Those are never longer together than the reply, so every offset fits in 32 bits.
    std::string Texts;
    // What the document's limits cut away (TDocumentCut bits); 0 for a whole document.
    uint8_t Cut = 0;
    // Fingerprints of blocks the update reader compares, taken with the parse (see
    // sessionprints.h), by node in document order.
    struct TNodePrint
    {
        int32_t Node;
        uint64_t Print;
    };
    std::vector<TNodePrint> Prints;
};

// The options the XML library reads every reply with (its parse_* flags).
unsigned ReplyParseOptions();

class TUpdateParser
{
public:
    TUpdateParser();
    ~TUpdateParser();
    TUpdateParser(const TUpdateParser &) = delete;
    TUpdateParser &operator=(const TUpdateParser &) = delete;

    // Parses a reply. A reply that is not well-formed XML (or holds no element, or more
    // than one top-level element, or a NUL byte) leaves the parser empty and returns
    // false; GetErrorText() then names what was wrong. The reply given by value is read
    // in place: the caller moves its buffer in.
    bool Parse(std::string reply);
    // The limits on elements and children (for tests; the defaults otherwise).
    void SetLimits(size_t maxElements, size_t maxChildren)
    {
        m_maxElements = maxElements;
        m_maxChildren = maxChildren;
    }
    // What the limits cut from the document held (TDocumentCut bits).
    uint8_t GetCut() const { return m_reply ? m_reply->Cut : 0; }
    // The same on a copy of the text.
    bool Parse(std::string_view reply) { return Parse(std::string(reply)); }
    bool Parse(const char *reply) { return Parse(std::string(reply)); }
    void Clear();

    // True when a document is held.
    bool IsParsed() const { return m_reply != nullptr; }
    const std::string &GetErrorText() const { return m_error; }

    // Name and text of the root element (empty when nothing is parsed). A root named
    // "error" carries the server's error message as its text.
    std::string GetRootName() const;
    std::string GetRootText() const;
    // The root's text where the parsed reply holds it (valid while the parser holds it).
    std::string_view RootTextView() const;
    bool IsErrorDocument() const;
    // Number of element children of the root.
    int GetRootChildCount() const;

    // The parsed reply, shared with the working trees taken from it (empty when nothing is
    // parsed).
    std::shared_ptr<const TParsedReply> Reply() const;

private:
    bool ParseWithLibrary(TParsedReply &reply);
    // Each reply has storage of its own: one handed out is never written again.
    std::shared_ptr<const TParsedReply> m_reply;
    // The library's tree, needed only while a reply is copied from it.
    std::unique_ptr<pugi::xml_document> m_document;
    std::string m_error;
    size_t m_maxElements = kMaxDocumentElements;
    size_t m_maxChildren = kMaxElementChildren;
    size_t m_scannedElements = 0; // the elements the limits kept in the reply being parsed
};

class TWorkingTree
{
public:
    using TNode = TTreeNode;

    // Empties the tree; if the parser holds a document whose root has at least one child
    // element, takes the parser's tree (the root and all its descendants).
    void DrawXML(const TUpdateParser &parser);
    void Clear();

    int GetTemptreeItemsCount() const { return m_count; }
    int GetCount() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

    // Node access; an index outside the tree raises EGlsAssertion "Node not assigned!".
    const TNode &GetNode(int index) const
    {
        if (index < 0 || index >= m_count)
            FailNode();
        return m_nodes[index];
    }
    // The number of ancestors of the node.
    int GetLevel(int index) const;
    // Index of the node's parent, -1 for the root (found by searching back: for tests
    // and tools, not for every node of a reply).
    int GetParent(int index) const;
    std::string_view GetName(int index) const { return NameOf(GetNode(index)); }
    std::string_view GetText(int index) const { return TextOf(GetNode(index)); }
    // Name and text of a node of this tree.
    std::string_view NameOf(const TNode &node) const
    {
        return std::string_view(m_texts + node.NameOffset, node.NameLength);
    }
    std::string_view TextOf(const TNode &node) const
    {
        return std::string_view(m_texts + node.TextOffset, node.TextLength);
    }
    // Index of the node after the subtree of the given node (the next sibling, or the
    // end of the parent's subtree).
    int GetSubtreeEnd(int index) const { return GetNode(index).SubtreeEnd; }
    // The fingerprint the parse took of the node's block, if it took one. Asked in
    // document order, each costs a comparison or two.
    bool FindPrint(int node, uint64_t &print) const;
    // The nodes and the texts they point into (for walking a subtree in one go).
    const TNode *Nodes() const { return m_nodes; }
    const char *Texts() const { return m_texts; }

private:
    [[noreturn]] static void FailNode();
    std::shared_ptr<const TParsedReply> m_reply;
    const TNode *m_nodes = nullptr;
    const char *m_texts = nullptr;
    int m_count = 0;
    mutable size_t m_printHint = 0; // where the next FindPrint looks first
};
