#include "contacts/rizerod_store.h"
#include "contacts/vcard.h"
#include "core/chosen_file.h"
#include "core/durable_file.h"

#include "platform/text/text.h"

#include <filesystem>

namespace vexlo {

namespace {

// A card is a few hundred bytes; a file far beyond any card is refused rather than read
// whole into memory.
constexpr std::uintmax_t kLargestFile = 16 * 1024 * 1024;

} // namespace

bool WriteVCardFile(const Rizerod& contact, const std::string& path)
{
    if (path.empty())
        return false;
    const RizerodStore& store = GetRizerodStore();
    const std::string card = BuildVCardText(
        [&](std::string_view name) {
            Property field;
            return store.FindPropertyByName(&field, name) ? contact.GetProperty(field.key)
                                                          : std::string();
        },
        contact.GetId());
    // The card goes beside the file and is renamed over it once whole: an export that fails
    // half-way (a full disk) leaves an earlier card of that name as it was, never cut short.
    // The folder is the one the operator chose: a missing one is not made.
    const std::filesystem::path target(path);
    std::error_code error;
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    if (!std::filesystem::is_directory(folder, error))
        return false;
    return WriteFileDurably(path, card, kSharedFileMode);
}

bool ReadVCardFile(Rizerod& contact, const std::string& path, std::vector<std::string>* skipped)
{
    if (path.empty())
        return false;
    // A pipe or a device is refused unread, and a file growing while it is read is not read
    // past the bound.
    std::string bytes;
    if (ReadChosenFile(path, kLargestFile, bytes) != ChosenFileRead::kRead)
        return false;
    const auto values = ParseVCardText(platform::AnsiToUtf8(bytes), skipped);
    if (!values)
        return false;
    const RizerodStore& store = GetRizerodStore();
    for (const auto& [name, value] : *values)
        store.SetPropsValueByName(contact, name, value);
    return true;
}

} // namespace vexlo
