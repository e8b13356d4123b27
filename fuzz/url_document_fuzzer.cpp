// Any bytes as the account's url.xml from the server, read by the predefined-address
// document. It may not fail or recurse past its depth; the rows it gives keep their shape
// through a write and a second read, and so does the version the document states.

#include "core/xml_serializer.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace {

using vexlo::fuzz::Check;

class Rows final : public vexlo::UrlsOwner
{
public:
    void RemoveAllRows() override
    {
        top.clear();
        store.clear();
    }
    Row AddFolderRow(const std::string& title, const std::string& content, Row parent) override
    {
        store.push_back({title, content, true, {}});
        Link(parent, &store.back());
        return &store.back();
    }
    void AddUrlRow(const std::string& url, const std::string& title, Row parent) override
    {
        store.push_back({title, url, false, {}});
        Link(parent, &store.back());
    }
    std::vector<vexlo::XmlTreeRow> GetRows() const override
    {
        std::vector<vexlo::XmlTreeRow> rows;
        for (const Node* node : top)
            rows.push_back(Build(*node, 0));
        return rows;
    }
    int Depth() const
    {
        int deepest = 0;
        for (const Node* node : top)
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
    void Link(Row parent, Node* node)
    {
        if (parent)
            static_cast<Node*>(parent)->children.push_back(node);
        else
            top.push_back(node);
    }
    static vexlo::XmlTreeRow Build(const Node& node, int depth)
    {
        vexlo::XmlTreeRow row{node.title, node.content, node.folder, {}};
        for (const Node* child : node.children)
            row.children.push_back(Build(*child, depth + 1));
        return row;
    }
    static int DepthOf(const Node& node)
    {
        int deepest = 0;
        for (const Node* child : node.children)
            deepest = std::max(deepest, DepthOf(*child));
        return deepest + 1;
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
    int scanned = -7;
    vexlo::ScanXmlVersion(text, scanned);

    Rows first;
    vexlo::UrlsSerializer reader(&first);
    reader.Parse(text);
    Check(first.Depth() <= vexlo::UrlsSerializer::kMaxDepth + 1);
    const std::vector<vexlo::XmlTreeRow> rows = first.GetRows();
    const std::string written = reader.Write();

    Rows second;
    vexlo::UrlsSerializer again(&second);
    again.Parse(written);
    Check(Same(second.GetRows(), rows));
    Check(again.GetVersion() == reader.GetVersion());
    int rescanned = -7;
    vexlo::ScanXmlVersion(written, rescanned);
    Check(rescanned == reader.GetVersion());
    return 0;
}
