// The plug-ins' preference pages: built from the page and control records the plug-ins
// registered with the plug-in manager, filled from and saved into their value records.

#include "core/plugin_manager.h"
#include "platform/text/text.h"
#include "preferences/ui/preferences_control.h"
#include "preferences/ui/preferences_dlg.h"
#include "preferences/ui/preferences_page.h"

#include <algorithm>
#include <optional>

namespace vexlo {

namespace {

using platform::NarrowToAnsi;
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

enum PluginControlKind : std::uint32_t {
    kTitleKind = 0,
    kSubtitleKind = 1,
    kSeparatorKind = 2,
    kCheckBoxKind = 3,
    kRadioKind = 4,
    kComboKind = 5,
    kEditKind = 6,
    kDigitsEditKind = 7,
    kPasswordEditKind = 8,
    kTimeKind = 9,
    kLinkKind = 10,
};

std::string Narrow(const std::optional<std::u16string>& text)
{
    return text ? Utf16ToUtf8(*text) : std::string();
}

// Names compare as the plug-ins' narrow names.
bool SamePlugin(const std::u16string& a, const std::u16string& b)
{
    return NarrowToAnsi(a) == NarrowToAnsi(b);
}

// What a control gives its plug-in: "1" or "0" for a check box, the text of the others.
std::string PluginValueOf(const PreferencesControl& control, std::uint32_t type)
{
    if (type == kCheckBoxKind)
        return control.GetCheck() ? "1" : "0";
    return control.GetValue();
}

std::unique_ptr<PreferencesControl> MakeControl(const PluginManager::PreferencesItem& item, int id,
                                                PreferencesPage* page)
{
    std::string text = Narrow(item.text);
    switch (item.type) {
    case kTitleKind:
        return std::make_unique<PreferencesTitle>(std::move(text), id, item.option == 0, page);
    case kSubtitleKind:
        return std::make_unique<PreferencesSubtitle>(std::move(text), id, page);
    case kSeparatorKind:
        return std::make_unique<PreferencesSeparator>(page);
    case kCheckBoxKind:
        return std::make_unique<PreferencesCheckBox>(std::move(text), id, page);
    case kRadioKind: {
        const int count = static_cast<int>(std::min<std::uint32_t>(item.option, 64));
        auto radio = std::make_unique<PreferencesRadio>(std::move(text), id, page, count);
        // Empty options, which the option records fill in order.
        for (int i = 0; i < count; ++i)
            radio->AddOption({});
        return radio;
    }
    case kComboKind:
        return std::make_unique<PreferencesCombo>(std::move(text), id, page);
    case kEditKind:
    case kDigitsEditKind:
    case kPasswordEditKind: {
        auto edit = std::make_unique<PreferencesEdit>(std::move(text), id, page);
        edit->digitsOnly = item.type == kDigitsEditKind;
        edit->password = item.type == kPasswordEditKind;
        return edit;
    }
    case kTimeKind:
        return std::make_unique<PreferencesTime>(std::move(text), id, page);
    case kLinkKind: {
        auto link = std::make_unique<PreferencesLink>(std::move(text), id, page);
        link->GetLink().pluginName = Utf16ToUtf8(item.plugin);
        link->GetLink().commandName = Narrow(item.command);
        return link;
    }
    default:
        return nullptr;
    }
}

} // namespace

void PreferencesDlg::AddPluginPages()
{
    const PluginManager& manager = GetPluginManager();
    const auto& items = manager.GetPreferencesItems();
    for (const auto& [key, record] : manager.GetPreferencesPages()) {
        auto page = std::make_unique<PreferencesPage>(static_cast<int>(key), Narrow(record.title),
                                                      PreferencesPage::kAddonsGroup, QIcon());
        for (unsigned k = kPluginPreferencesBaseKey; k < kPluginPreferencesBaseKey + items.size();
             ++k) {
            const auto found = items.find(k);
            if (found == items.end())
                continue;
            const PluginManager::PreferencesItem& item = found->second;
            if (item.page != record.page || !SamePlugin(item.plugin, record.plugin))
                continue;
            std::unique_ptr<PreferencesControl> control =
                MakeControl(item, static_cast<int>(k), page.get());
            // A plug-in's texts are its own words ("Save & Send"): no '&' in them is an
            // access key of the program's window.
            if (control)
                control->literalText = true;
            page->AddControl(std::move(control));
        }
        AddPage(std::move(page));
    }
}

void PreferencesDlg::ExchangePluginValues(bool save)
{
    PluginManager& manager = GetPluginManager();
    const auto& items = manager.GetPreferencesItems();
    if (!save)
        m_loadedPluginValues.clear();
    for (PluginManager::PreferencesValue& value : manager.GetPreferencesValues()) {
        for (const auto& [key, item] : items) {
            if (item.control != value.control || !SamePlugin(item.plugin, value.plugin))
                continue;
            PreferencesControl* control = FindControl(static_cast<int>(key));
            if (!control)
                continue;
            const std::string text = Utf16ToUtf8(value.value);
            switch (item.type) {
            case kCheckBoxKind:
                if (!save)
                    control->SetCheck(text == "1" ? 1 : 0);
                break;
            case kRadioKind:
            case kComboKind:
                if (!save)
                    control->SetValue(text, value.list);
                break;
            case kEditKind:
            case kDigitsEditKind:
            case kPasswordEditKind:
            case kTimeKind:
                if (!save)
                    control->SetValue(text);
                break;
            default:
                continue;
            }
            // The options of a radio group or combo are the plug-in's, not the operator's.
            const bool option = value.list && (item.type == kRadioKind || item.type == kComboKind);
            if (!save || option)
                continue;
            // A control shows some values otherwise than they came (one its options do not
            // hold, one they hold in another case, a check value other than "1" or "0"):
            // left as loaded, it must not hand its plug-in another value.
            const std::string shown = PluginValueOf(*control, item.type);
            const auto loaded = m_loadedPluginValues.find(static_cast<int>(key));
            if (loaded == m_loadedPluginValues.end() || loaded->second != shown)
                value.value = Utf8ToUtf16(shown);
        }
    }
    if (save)
        return;
    // After every record is in: a radio group or combo takes its options and its value from
    // several records.
    for (const auto& [key, item] : items) {
        if (item.type < kCheckBoxKind || item.type > kTimeKind)
            continue;
        if (const PreferencesControl* control = FindControl(static_cast<int>(key)))
            m_loadedPluginValues[static_cast<int>(key)] = PluginValueOf(*control, item.type);
    }
}

} // namespace vexlo
