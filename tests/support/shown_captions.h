#pragma once

// A check that a window's captions follow the loaded language: the English text with the
// built-in table, the language's text once one is loaded. The language's texts carry markup,
// as a language file may: a caption shows it as written.

#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "tests/support/loaded_language.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QString>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vexlo::test {

// What the test language calls a caption: its id, in markup.
inline std::string TranslatedCaption(std::uint32_t id)
{
    return "<b>Sprache " + std::to_string(id) + "</b>";
}

// A caption a window shows: its title, a label's text, a group box's title, a button's or check
// box's text or a list's column header.
struct ShownCaption
{
    std::string text;
    bool plain; // shown as the characters it holds, never read as markup
    // The id of the field a label names (its buddy: the label's mnemonic goes there and a
    // screen reader reads the label as the field's name); 0 for none.
    int fieldId = 0;
};

inline std::vector<ShownCaption> ShownCaptions(const QWidget& window)
{
    std::vector<ShownCaption> shown;
    if (const QString title = platform::ui::PlainWindowTitle(&window); !title.isEmpty())
        shown.push_back({title.toStdString(), true});
    for (const QLabel* label : window.findChildren<QLabel*>())
        shown.push_back({label->text().toStdString(), label->textFormat() == Qt::PlainText,
                         label->buddy() ? platform::ui::GetDlgCtrlID(label->buddy()) : 0});
    for (const QGroupBox* box : window.findChildren<QGroupBox*>())
        shown.push_back({box->title().toStdString(), true});
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
        shown.push_back({button->text().toStdString(), true});
    for (const QTreeWidget* list : window.findChildren<QTreeWidget*>()) {
        const QTreeWidgetItem* header = list->headerItem();
        for (int column = 0; header != nullptr && column < header->columnCount(); ++column)
            shown.push_back({header->text(column).toStdString(), true});
    }
    return shown;
}

inline const ShownCaption* FindCaption(const std::vector<ShownCaption>& shown,
                                       const std::string& text)
{
    for (const ShownCaption& caption : shown)
        if (caption.text == text)
            return &caption;
    return nullptr;
}

struct CaptionText
{
    std::uint32_t id;
    const char* english;
    // The field the caption names, when it names one (0: none).
    int fieldId = 0;
};

// Whether some label showing the text names the field.
inline bool NamesField(const std::vector<ShownCaption>& shown, const std::string& text, int fieldId)
{
    for (const ShownCaption& caption : shown)
        if (caption.text == text && caption.fieldId == fieldId)
            return true;
    return false;
}

// Opens the window through the function (so that it is made under the language in force)
// and reads its captions, once with the built-in table and once with a language that has
// every caption of the list, and checks what each caption shows.
inline void
ExpectCaptionsFollowTheLanguage(const std::function<std::vector<ShownCaption>()>& captionsOnOpening,
                                const std::vector<CaptionText>& captions)
{
    {
        const std::vector<ShownCaption> shown = captionsOnOpening();
        for (const CaptionText& caption : captions) {
            EXPECT_NE(FindCaption(shown, caption.english), nullptr)
                << "built-in: \"" << caption.english << "\" not shown";
            if (caption.fieldId != 0) {
                EXPECT_TRUE(NamesField(shown, caption.english, caption.fieldId))
                    << "built-in: \"" << caption.english << "\" does not name field "
                    << caption.fieldId;
            }
        }
    }
    const ScopedLanguage language([&captions](std::uint32_t id) -> std::optional<std::string> {
        for (const CaptionText& caption : captions)
            if (caption.id == id)
                return TranslatedCaption(id);
        return std::nullopt;
    });
    const std::vector<ShownCaption> shown = captionsOnOpening();
    for (const CaptionText& caption : captions) {
        EXPECT_EQ(FindCaption(shown, caption.english), nullptr)
            << "loaded language: \"" << caption.english << "\" still shown in English";
        const ShownCaption* translated = FindCaption(shown, TranslatedCaption(caption.id));
        ASSERT_NE(translated, nullptr) << "loaded language: no caption shows the text of "
                                       << caption.id << " (\"" << caption.english << "\")";
        EXPECT_TRUE(translated->plain) << "the text of " << caption.id << " is read as markup";
        if (caption.fieldId != 0) {
            EXPECT_TRUE(NamesField(shown, TranslatedCaption(caption.id), caption.fieldId))
                << "loaded language: the text of " << caption.id << " does not name field "
                << caption.fieldId;
        }
    }
}

} // namespace vexlo::test
