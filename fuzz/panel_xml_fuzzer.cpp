// Any bytes as the stored value of a web panel ("panel<id>") and of the custom visitor
// details panel ("crm_panel"), both properties of the own contact that the server hands
// back. Reading may not fail; what was read survives being written and read again.

#include "fuzz/fuzz_support.h"
#include "shell/web_panel.h"
#include "visitors/visitors_manager.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace {

using vexlo::fuzz::Check;

// The body as the view keeps it: CR LF line ends.
std::string WithoutCarriageReturns(std::string text)
{
    std::erase(text, '\r');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string value(reinterpret_cast<const char*>(data), size);

    if (const std::optional<vexlo::StoredWebPanel> panel = vexlo::ParseWebPanel(value)) {
        Check(!panel->name.empty());
        const std::optional<vexlo::StoredWebPanel> again =
            vexlo::ParseWebPanel(vexlo::FormatWebPanel(panel->id, panel->name, panel->body));
        Check(again.has_value());
        Check(again->id == panel->id && again->name == panel->name);
        Check(WithoutCarriageReturns(again->body) == WithoutCarriageReturns(panel->body));
        const std::string page = vexlo::BuildRedirectPage(panel->url);
        // The address stays inside its script string.
        Check(page.find("</script>") == page.rfind("</script>"));
    }

    std::string name;
    std::string html;
    bool enabled = false;
    if (vexlo::ParseCrmPanelXml(value, name, enabled, html)) {
        std::string name2;
        std::string html2;
        bool enabled2 = !enabled;
        Check(vexlo::ParseCrmPanelXml(vexlo::BuildCrmPanelXml(name, enabled, html), name2, enabled2,
                                      html2));
        Check(name2 == name && enabled2 == enabled && html2 == html);
    }
    return 0;
}
