// Any bytes as a user lexicon file of the spell checker. Reading never fails; every entry it
// keeps is one the writer can write, and what it writes reads back to the same file.

#include "plugins/spell/text_lexicon.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool IsCleanWord(const std::u16string& word)
{
    return !word.empty() && word.find_first_of(u"\t\r\n") == std::u16string::npos &&
           word.find(u'\0') == std::u16string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vexlo::spell;
    TextLexicon lexicon;
    lexicon.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& [word, entry] : lexicon.Entries()) {
        Check(IsCleanWord(word));
        Check(IsLexiconAction(entry.action));
        Check(entry.other.empty() || IsCleanWord(entry.other));
    }
    const std::string written = lexicon.Serialize();
    TextLexicon again;
    again.Parse(written);
    Check(again.Entries().size() == lexicon.Entries().size());
    Check(again.Language() == lexicon.Language());
    Check(again.Serialize() == written);
    return 0;
}
