// Any bytes as a translation file found in the program's language folder. Reading may not
// fail; a file with any bad part changes nothing, and a good one can always be replaced by
// the built-in language again.

#include "core/texts.h"
#include "fuzz/fuzz_support.h"
#include "shell/language_manager.h"

#include <cstddef>
#include <cstdint>
#include <string>

using vexlo::fuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vexlo::fuzz::PrivateFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static vexlo::CLanguageManager languages;
    const std::string path = vexlo::fuzz::WriteInputFile(
        "lang.xml", std::string(reinterpret_cast<const char*>(data), size));
    if (languages.LoadLanguageFile(path, 1045))
        Check(languages.GetCurrentLanguage() == 1045);
    // Back to the built-in texts and menus.
    Check(languages.LoadLanguageFile("", 1033));
    Check(languages.GetCurrentLanguage() == 1033);
    return 0;
}
