#include "contacts/rizerod_store.h"
#include "contacts/vcard.h"
#include "core/durable_file.h"

#include "platform/text/text.h"

#include <filesystem>
#include <fstream>
#include <iterator>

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
    std::error_code error;
    const std::filesystem::path file(path);
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > kLargestFile)
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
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
