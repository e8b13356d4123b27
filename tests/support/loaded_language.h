#pragma once

// A language loaded for part of a test.

#include "core/texts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace vexlo::test {

// Loads a language whose text of an id is what the function gives; ids it gives nothing for
// keep the built-in text. The built-in texts come back at the end of the scope.
class ScopedLanguage final
{
public:
    using Texts = std::function<std::optional<std::string>(std::uint32_t)>;

    explicit ScopedLanguage(Texts texts)
    {
        SetLanguageTexts(std::make_shared<Language>(std::move(texts)));
    }
    ~ScopedLanguage() { SetLanguageTexts(nullptr); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    struct Language final : LanguageTexts
    {
        explicit Language(Texts t) : texts(std::move(t)) {}
        std::optional<std::string> FindText(std::uint32_t id) const override { return texts(id); }
        Texts texts;
    };
};

} // namespace vexlo::test
