// Any bytes as a tree list document (mesg.xml, url.xml) read by the tree reader. It may not
// fail or recurse past its depth, nor give rows deeper than it; the rows it gives keep their
// shape (groups, responses and nesting) through a write and a second read. Texts are not
// compared: line ends of the outside document are changed by the field escape.

#include "core/xml_serializer.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/tree_rows.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using vexlo::fuzz::Check;

class Rows final : public vexlo::AnswersOwner
{
public:
    void RemoveAllRows() override { tree.Clear(); }
    Row AddGroupRow(const std::string& name, const std::string& text, Row parent) override
    {
        return tree.Add(name, text, true, parent);
    }
    void AddResponseRow(Row parent, const std::string& name, const std::string& text) override
    {
        tree.Add(name, text, false, parent);
    }
    std::vector<vexlo::XmlTreeRow> GetRows() const override { return tree.Get(); }

    vexlo::fuzz::TreeRows tree;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Rows first;
    vexlo::AnswersSerializer reader(&first);
    reader.Parse(text);
    Check(first.tree.Depth() <= vexlo::kXmlTreeMaxDepth);
    const std::vector<vexlo::XmlTreeRow> rows = first.GetRows();
    const std::string written = reader.Write();
    Rows second;
    vexlo::AnswersSerializer again(&second);
    again.Parse(written);
    Check(vexlo::fuzz::SameShape(second.GetRows(), rows));
    return 0;
}
