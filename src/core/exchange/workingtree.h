#pragma once
// The update document as the reader sees it.
//
// TUpdateParser holds one parsed reply of the server. The reply is read as single-byte
// text: every byte of an element's text reaches the reader as the same byte (the server
// URL-encodes what is not plain ASCII, but raw high bytes are kept as they are).
//
// TWorkingTree is the reader's flat copy of a parsed reply: one node per element, in
// pre-order (a node, then its subtree, then its next sibling), each with its level (the
// root has level 0), the index of its parent (-1 for the root), its name and its text.
// The tree keeps the parsed document it was drawn from alive (texts that need no change
// are read in place), so it stays valid when the parser is cleared or parses again.
//
// The text of an element is the character data directly inside it (not that of its
// children). In each run of character data the entities "&lt;", "&gt;", "&quot;" and
// "&amp;" are decoded ("&amp;" last, so "&amp;lt;" gives "&lt;") and blanks and line
// breaks are removed at both ends; runs left empty are dropped and the others are joined
// with CR LF. Attributes, comments, processing instructions and the XML declaration are
// ignored.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

class TUpdateParser
{
public:
    TUpdateParser();
    ~TUpdateParser();
    TUpdateParser(const TUpdateParser &) = delete;
    TUpdateParser &operator=(const TUpdateParser &) = delete;

    // Parses a reply. A reply that is not well-formed XML (or holds no element, or more
    // than one top-level element) leaves the parser empty and returns false;
    // GetErrorText() then names what was wrong.
    bool Parse(std::string_view reply);
    void Clear();

    // True when a document is held.
    bool IsParsed() const { return m_parsed; }
    const std::string &GetErrorText() const { return m_error; }

    // Name and text of the root element (empty when nothing is parsed). A root named
    // "error" carries the server's error message as its text.
    std::string GetRootName() const;
    std::string GetRootText() const;
    bool IsErrorDocument() const { return m_parsed && GetRootName() == "error"; }
    // Number of element children of the root.
    int GetRootChildCount() const;

    pugi::xml_node Root() const;

    // The parsed document, shared with working trees drawn from it.
    std::shared_ptr<const pugi::xml_document> Document() const { return m_doc; }

private:
    // A fresh document when a working tree still holds the current one.
    pugi::xml_document &Writable();
    std::shared_ptr<pugi::xml_document> m_doc;
    bool m_parsed = false;
    std::string m_error;
};

// The text of an element by the rule above.
std::string GetElementText(const pugi::xml_node &element);

class TWorkingTree
{
public:
    // Kept small (32 bytes): a reply of many sessions makes hundreds of thousands of nodes.
    struct TNode
    {
        int32_t Parent;     // index of the parent node, -1 for the root
        int32_t SubtreeEnd; // index of the first node after this node's subtree
        uint32_t NameLength;
        uint32_t TextLength;
        const char *Name;
        const char *Text;
    };

    // Empties the tree; if the parser's root has at least one child element, copies the
    // root and all its descendants into it.
    void DrawXML(const TUpdateParser &parser);
    void Clear();

    int GetTemptreeItemsCount() const { return static_cast<int>(m_nodes.size()); }
    int GetCount() const { return GetTemptreeItemsCount(); }
    bool IsEmpty() const { return m_nodes.empty(); }

    // Node access; an index outside the tree raises EGlsAssertion "Node not assigned!".
    const TNode &GetNode(int index) const
    {
        if (index < 0 || index >= GetCount())
            FailNode();
        return m_nodes[static_cast<size_t>(index)];
    }
    // The number of ancestors of the node (found by walking up).
    int GetLevel(int index) const;
    int GetParent(int index) const { return GetNode(index).Parent; }
    std::string_view GetName(int index) const
    {
        const TNode &node = GetNode(index);
        return std::string_view(node.Name, node.NameLength);
    }
    std::string_view GetText(int index) const
    {
        const TNode &node = GetNode(index);
        return std::string_view(node.Text, node.TextLength);
    }
    // Index of the node after the subtree of the given node (the next sibling, or the
    // end of the parent's subtree).
    int GetSubtreeEnd(int index) const { return GetNode(index).SubtreeEnd; }

private:
    [[noreturn]] static void FailNode();
    void AddNode(int parent, const char *name, const pugi::xml_node &element);
    // Adds a later run of character data to the text of a node.
    void AddRun(int index, const pugi::xml_node &data);
    // Keeps a text that differs from the document's bytes; returns it.
    std::string_view Keep(std::string text);
    std::vector<TNode> m_nodes;
    // The document the nodes point into, and the texts that had to change.
    std::shared_ptr<const pugi::xml_document> m_doc;
    std::deque<std::string> m_kept;
};
