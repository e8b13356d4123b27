// Any bytes as a vCard file: read as the contact window reads it (UTF-8, else Windows-1252),
// then written and read again. Every value read must be valid UTF-8, a written card must
// read back, and after one pass (which settles the name parts) writing what was read gives
// the same card again: the escaping loses or adds nothing.

#include "contacts/vcard.h"
#include "platform/text/text.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The card of what reading the text gave (a later value of a name wins, as it does when the
// values are stored one after the other).
std::string Rewrite(std::string_view text)
{
    const auto values = vexlo::ParseVCardText(text);
    Check(values.has_value());
    std::map<std::string, std::string, std::less<>> byName;
    for (const auto& [name, value] : *values) {
        Check(vexlo::platform::IsValidUtf8(value));
        byName[name] = value;
    }
    return vexlo::BuildVCardText(
        [&byName](std::string_view name) {
            const auto found = byName.find(name);
            return found == byName.end() ? std::string() : found->second;
        },
        "id");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text =
        vexlo::platform::AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!vexlo::ParseVCardText(text))
        return 0;
    const std::string first = Rewrite(text);
    const std::string second = Rewrite(first);
    Check(Rewrite(second) == second);
    return 0;
}
