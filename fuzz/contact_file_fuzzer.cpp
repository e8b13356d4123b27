// Any bytes as a contact file of the messenger, read both as its text export and as its XML
// contact book. Neither reader may fail; every value it gives is valid UTF-8 (the windows
// show it), and every contact it offers has a number.

#include "contacts/rizerod_import_readers.h"
#include "platform/text/text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void CheckContact(const vexlo::ImportedFields& fields)
{
    const auto number = fields.find(vexlo::kVexloNetwork);
    Check(number != fields.end() && !number->second.empty());
    for (const auto& [name, value] : fields)
        Check(!value.empty() && vexlo::platform::IsValidUtf8(value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const vexlo::TextExportResult text = vexlo::ReadTextExport(bytes);
    for (const vexlo::ImportedFields& fields : text.rizerods)
        CheckContact(fields);
    for (const std::string& line : text.unparsedLines)
        Check(vexlo::platform::IsValidUtf8(line));
    for (const vexlo::ImportedFields& fields : vexlo::ReadRizerodBook(bytes))
        CheckContact(fields);
    return 0;
}
