// Any bytes as a plug-in descriptor downloaded from a web address. Reading may not fail; a
// descriptor that was read has a name to show, and the file-name check refuses every name
// that could leave the plug-in's folder.

#include "core/plugin_download.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using vexlo::fuzz::Check;

bool CouldLeaveFolder(std::u16string_view name)
{
    return name.empty() || name == u"." || name == u".." ||
           name.find_first_of(u"/\\") != std::u16string_view::npos ||
           name.find(u'\0') != std::u16string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vexlo::PluginDescriptor descriptor;
    bool wellFormed = false;
    if (!vexlo::ParsePluginDescriptor(text, descriptor, &wellFormed))
        return 0;
    Check(wellFormed);
    Check(!descriptor.name.empty() && !descriptor.displayName.empty());
    for (const auto& [name, url] : descriptor.files) {
        Check(!name.empty() || !url.empty());
        Check(vexlo::IsPlainPluginFileName(name) != CouldLeaveFolder(name));
    }
    return 0;
}
