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

// XML reads every line end as LF: a name or body with CR in it comes back with LF there.
std::string WithoutCarriageReturns(std::string text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i] == '\r' ? '\n' : text[i];
    }
    return out;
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
        Check(again->id == panel->id);
        Check(WithoutCarriageReturns(again->name) == WithoutCarriageReturns(panel->name));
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
        // A line end travels as the field escape's CR LF.
        Check(enabled2 == enabled);
        Check(WithoutCarriageReturns(html2) == WithoutCarriageReturns(html));
        Check(WithoutCarriageReturns(name2) == WithoutCarriageReturns(name));
    }
    return 0;
}
