// Any bytes as a tree list document (mesg.xml, url.xml) read by the tree reader. It may not
// fail or recurse past its depth; the rows it gives keep their shape (groups, responses and
// nesting) through a write and a second read. Texts are not compared: line ends of the
// outside document are changed by the field escape.

#include "core/xml_serializer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Keeps the rows in a deque of nodes so that a folder's address stays put.
class Rows final : public vexlo::AnswersOwner
{
public:
    void RemoveAllRows() override
    {
        top.clear();
        store.clear();
    }
    Row AddGroupRow(const std::string& name, const std::string& text, Row parent) override
    {
        store.push_back({name, text, true, {}});
        Link(parent, &store.back());
        return &store.back();
    }
    void AddResponseRow(Row parent, const std::string& name, const std::string& text) override
    {
        store.push_back({name, text, false, {}});
        Link(parent, &store.back());
    }
    std::vector<vexlo::XmlTreeRow> GetRows() const override
    {
        std::vector<vexlo::XmlTreeRow> rows;
        for (const Node* node : top)
            rows.push_back(Build(*node));
        return rows;
    }

private:
    struct Node
    {
        std::string title;
        std::string content;
        bool folder;
        std::vector<Node*> children;
    };
    void Link(Row parent, Node* node)
    {
        if (parent)
            static_cast<Node*>(parent)->children.push_back(node);
        else
            top.push_back(node);
    }
    static vexlo::XmlTreeRow Build(const Node& node)
    {
        vexlo::XmlTreeRow row{node.title, node.content, node.folder, {}};
        for (const Node* child : node.children)
            row.children.push_back(Build(*child));
        return row;
    }
    std::deque<Node> store;
    std::vector<Node*> top;
};

bool Same(const std::vector<vexlo::XmlTreeRow>& a, const std::vector<vexlo::XmlTreeRow>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].folder != b[i].folder || !Same(a[i].children, b[i].children))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Rows first;
    vexlo::AnswersSerializer reader(&first);
    reader.Parse(text);
    const std::vector<vexlo::XmlTreeRow> rows = first.GetRows();
    const std::string written = reader.Write();
    Rows second;
    vexlo::AnswersSerializer again(&second);
    again.Parse(written);
    Check(Same(second.GetRows(), rows));
    return 0;
}
