#pragma once

// The rows a tree reader of the account's XML documents hands its owner, kept as a tree in
// a deque of nodes (a folder's address stays put while rows are added), and the comparison
// of two trees' shapes that the round-trip targets check.

#include "core/xml_serializer.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace vexlo::fuzz {

class TreeRows
{
public:
    using Row = void*; // null: the top level

    void Clear()
    {
        m_top.clear();
        m_store.clear();
    }
    Row Add(const std::string& title, const std::string& content, bool folder, Row parent)
    {
        m_store.push_back({title, content, folder, {}});
        Node* node = &m_store.back();
        if (parent)
            static_cast<Node*>(parent)->children.push_back(node);
        else
            m_top.push_back(node);
        return node;
    }
    std::vector<XmlTreeRow> Get() const
    {
        std::vector<XmlTreeRow> rows;
        for (const Node* node : m_top)
            rows.push_back(Build(*node));
        return rows;
    }
    int Depth() const
    {
        int deepest = 0;
        for (const Node* node : m_top)
            deepest = std::max(deepest, DepthOf(*node));
        return deepest;
    }

private:
    struct Node
    {
        std::string title;
        std::string content;
        bool folder;
        std::vector<Node*> children;
    };
    static XmlTreeRow Build(const Node& node)
    {
        XmlTreeRow row{node.title, node.content, node.folder, {}};
        for (const Node* child : node.children)
            row.children.push_back(Build(*child));
        return row;
    }
    static int DepthOf(const Node& node)
    {
        int deepest = 0;
        for (const Node* child : node.children)
            deepest = std::max(deepest, DepthOf(*child));
        return deepest + 1;
    }
    std::deque<Node> m_store;
    std::vector<Node*> m_top;
};

// The same folders in the same places, whatever the texts.
inline bool SameShape(const std::vector<XmlTreeRow>& a, const std::vector<XmlTreeRow>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].folder != b[i].folder || !SameShape(a[i].children, b[i].children))
            return false;
    }
    return true;
}

} // namespace vexlo::fuzz
