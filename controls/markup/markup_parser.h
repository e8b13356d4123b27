#pragma once

// Page text to element tree. The page text is XML in the XAML subset the program's pages
// use; element names are looked up in the type table, where the program adds its own
// elements next to the built-in ones. What the parser cannot use is reported in `errors`:
// an unknown element is left out with everything inside it, an unknown attribute or a bad
// value is ignored, and a text that is not well-formed XML (or nests deeper than
// kMaxMarkupDepth) gives no tree at all. Any thread; the type table is shared and guarded.

#include "controls/markup/markup_element.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

inline constexpr int kMaxMarkupDepth = 200;

class MarkupTypeTable final
{
public:
    using Factory = std::function<std::unique_ptr<MarkupElement>()>;

    // The process-wide table, with the built-in elements registered.
    static MarkupTypeTable& Instance();

    // Adds an element type; false (and nothing changed) when the name is taken.
    bool Register(const std::string& name, Factory factory);
    bool Has(std::string_view name) const;
    // A new element of the type, or null for an unknown name.
    std::unique_ptr<MarkupElement> Create(std::string_view name) const;

private:
    MarkupTypeTable();

    mutable std::mutex m_mutex; // guards m_factories
    std::map<std::string, Factory, std::less<>> m_factories;
};

class MarkupContext;

// The tree of a page text, its elements bound to `context` (may be null), or null.
std::unique_ptr<MarkupElement> ParseMarkup(std::string_view text, MarkupContext* context,
                                           std::vector<std::string>* errors);

} // namespace vexlo
