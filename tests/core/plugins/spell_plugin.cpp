// A spell checker that knows one misspelt word, "teh": after a key that ends a word or a
// click it underlines every "teh" of the input; its context menu offers "the" for a "teh"
// at the caret (when suggestions are wanted) and always "Ignore All", which removes the
// marks. It switches itself on and off and reports that state as a check mark.

#include "sdk/cplugin.h"

#include <cstdint>
#include <string>

namespace {

// Checks the text of an edit window that the host names in each command, and talks to that window
// only through messages sent by Send. Key and click commands lead to Check, which rebuilds the
// marks from the whole text. ExpandMenu adds entries under these ids and stamps the record with
// kContext; Choose later accepts a selection only with that stamp. Between commands only the
// on/off state is kept, so text and caret are fetched anew each time.
constexpr std::uint32_t kContext = 4711;
constexpr std::uint32_t kFirstSuggestion = 701;
constexpr std::uint32_t kIgnoreAll = 802;

class SpellPlugin final : public vexlo::sdk::CPlugin
{
public:
    const PluginInfo* GetPluginInfo() override { return &m_info; }

    // Returns 1 for a handled command and 0 for an unknown one or a record that does not fit.
    // Depending on the command, data is a window handle or a pointer to a record.
    int OnCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data) override
    {
        const std::u16string command = name ? name : u"";
        if (command == u"OnKeyUp") {
            if (EndsWord(value))
                Check(ToWindow(data));
            return 1;
        }
        if (command == u"OnLButtonUp") {
            Check(ToWindow(data));
            return 1;
        }
        if (command == u"ExpandMenu")
            return ExpandMenu(reinterpret_cast<SpellExpandMenuRecord*>(data));
        if (command == u"SpellingSellection")
            return Choose(reinterpret_cast<const SpellSelectionRecord*>(data));
        if (command == u"ChangeSpellCheckEnable") {
            // Switching off clears the marks at once, since Check does nothing while disabled.
            // Switching on marks nothing until the next key or click.
            m_enabled = !m_enabled;
            if (!m_enabled)
                Send(ToWindow(data), PLUGIN_EDIT_MARK, 0, 0);
            return 1;
        }
        if (command == u"OnUpdateSpelling") {
            auto* state = reinterpret_cast<PluginCommandState*>(data);
            if (!state || state->size != sizeof(PluginCommandState))
                return 0;
            state->check = m_enabled ? 1 : 0;
            return 1;
        }
        return 0;
    }

private:
    static PluginWindow ToWindow(std::uintptr_t data)
    {
        return reinterpret_cast<PluginWindow>(data);
    }

    static bool EndsWord(std::uintptr_t key)
    {
        return key == 0x08 || key == 0x09 || key == 0x0D || key == 0x20 || key == 0x2E ||
               (key >= 0x25 && key <= 0x28);
    }

    // Gives 0 without sending when there is no host or window, so callers need no check of their
    // own.
    static std::intptr_t Send(PluginWindow window, std::uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam)
    {
        const PluginHostApi* api = HostApi();
        return api && window ? api->send_message(window, message, wParam, lParam) : 0;
    }

    static std::u16string Text(PluginWindow window)
    {
        PluginText text{nullptr};
        Send(window, PLUGIN_EDIT_GETTEXT, 0, reinterpret_cast<std::intptr_t>(&text));
        // The copy must be made before the free below, which releases the host's text. If nothing
        // was sent, the pointer is still null and the result is empty.
        std::u16string result = text.text ? text.text : u"";
        plugin_text_free(&text);
        return result;
    }

    static bool IsLetter(char16_t c)
    {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    }

    // The word around a position: [begin, end).
    static std::pair<std::size_t, std::size_t> WordAt(const std::u16string& text, std::size_t at)
    {
        // A position past the end is clamped to it. In "see teh cat", position 6 or 7 gives [4,
        // 7), so a caret just behind the word still finds it. With no letter on either side the
        // range is empty.
        std::size_t begin = at < text.size() ? at : text.size();
        while (begin > 0 && IsLetter(text[begin - 1]))
            --begin;
        std::size_t end = begin;
        while (end < text.size() && IsLetter(text[end]))
            ++end;
        return {begin, end};
    }

    void Check(PluginWindow window)
    {
        if (!m_enabled)
            return;
        const std::u16string text = Text(window);
        // A mark message with 0 and 0 clears all marks; without it, corrected words would stay
        // underlined.
        Send(window, PLUGIN_EDIT_MARK, 0, 0);
        for (std::size_t at = 0; at < text.size();) {
            if (!IsLetter(text[at])) {
                ++at;
                continue;
            }
            std::size_t end = at;
            while (end < text.size() && IsLetter(text[end]))
                ++end;
            // Compares whole words, case included: "teh cat teh" is marked at 0 to 3 and 8 to 11,
            // while "Teh" and "tehs" are left alone.
            if (text.compare(at, end - at, u"teh") == 0)
                Send(window, PLUGIN_EDIT_MARK, at, static_cast<std::intptr_t>(end));
            at = end;
        }
    }

    std::pair<std::size_t, std::size_t> WordAtCaret(PluginWindow window) const
    {
        std::int32_t start = 0;
        std::int32_t end = 0;
        Send(window, PLUGIN_EDIT_GETSEL, reinterpret_cast<std::uintptr_t>(&start),
             reinterpret_cast<std::intptr_t>(&end));
        // Uses only the start of a selection. A negative start turns into a huge unsigned value,
        // which WordAt clamps to the end of the text.
        return WordAt(Text(window), static_cast<std::size_t>(start));
    }

    int ExpandMenu(SpellExpandMenuRecord* record)
    {
        if (!record || record->size != sizeof(SpellExpandMenuRecord) || !record->menu ||
            !record->menu->append)
            return 0;
        const std::u16string text = Text(record->control);
        const auto [begin, end] = WordAtCaret(record->control);
        if (record->suggestions && text.compare(begin, end - begin, u"teh") == 0) {
            const PluginMenuEntry suggestion{kFirstSuggestion, u"the", 0, nullptr};
            record->menu->append(record->menu, &suggestion);
        }
        const PluginMenuEntry separator{0, nullptr, PLUGIN_MENU_SEPARATOR, nullptr};
        record->menu->append(record->menu, &separator);
        const PluginMenuEntry ignore{kIgnoreAll, u"Ignore All", 0, nullptr};
        record->menu->append(record->menu, &ignore);
        record->context = kContext;
        return 1;
    }

    int Choose(const SpellSelectionRecord* record)
    {
        if (!record || record->size != sizeof(SpellSelectionRecord) || record->context != kContext)
            return 0;
        if (record->command == kFirstSuggestion) {
            // The range is worked out from the caret again, because nothing is remembered from
            // ExpandMenu. It is selected first, since the replace message acts on the selection.
            const auto [begin, end] = WordAtCaret(record->control);
            Send(record->control, PLUGIN_EDIT_SETSEL, begin, static_cast<std::intptr_t>(end));
            Send(record->control, PLUGIN_EDIT_REPLACESEL, 0,
                 reinterpret_cast<std::intptr_t>(u"the"));
            // Rebuilds the marks from the changed text, so the replaced word loses its own.
            Check(record->control);
            return 1;
        }
        if (record->command == kIgnoreAll) {
            // No word is remembered as ignored, so the next check marks it again.
            Send(record->control, PLUGIN_EDIT_MARK, 0, 0);
            return 1;
        }
        return 0;
    }

    bool m_enabled = true;
    PluginInfo m_info{sizeof(PluginInfo),    u"SpellChecker", u"Spell checker test", 0x01000000,
                      u"Spell checker test", u"Test company", u"(c) test",           2};
};

SpellPlugin g_plugin;

} // namespace
