// Any bytes as the account's url.xml from the server, read by the predefined-address
// document. It may not fail or recurse past its depth; the rows it gives keep their shape
// through a write and a second read, and so does the version the document states.

#include "core/xml_serializer.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/tree_rows.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using vexlo::fuzz::Check;

class Rows final : public vexlo::UrlsOwner
{
public:
    void RemoveAllRows() override { tree.Clear(); }
    Row AddFolderRow(const std::string& title, const std::string& content, Row parent) override
    {
        return tree.Add(title, content, true, parent);
    }
    void AddUrlRow(const std::string& url, const std::string& title, Row parent) override
    {
        tree.Add(title, url, false, parent);
    }
    std::vector<vexlo::XmlTreeRow> GetRows() const override { return tree.Get(); }

    vexlo::fuzz::TreeRows tree;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    int scanned = -7;
    vexlo::ScanXmlVersion(text, scanned);

    Rows first;
    vexlo::UrlsSerializer reader(&first);
    reader.Parse(text);
    Check(first.tree.Depth() <= vexlo::UrlsSerializer::kMaxDepth);
    const std::vector<vexlo::XmlTreeRow> rows = first.GetRows();
    const std::string written = reader.Write();

    Rows second;
    vexlo::UrlsSerializer again(&second);
    again.Parse(written);
    Check(vexlo::fuzz::SameShape(second.GetRows(), rows));
    Check(again.GetVersion() == reader.GetVersion());
    int rescanned = -7;
    vexlo::ScanXmlVersion(written, rescanned);
    Check(rescanned == reader.GetVersion());
    return 0;
}
