// The field and web address windows, offscreen: what NewFieldDlg shows for a new and an
// existing field, what OK returns or refuses, and WebAddressDlg's OK and Cancel.

#include "contacts/ui/field_dlgs.h"

#include "core/message_box.h"
#include "tests/support/qt_app.h"
#include "tests/support/shown_captions.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include <string>
#include <vector>

namespace vexlo {
namespace {

// Checks how the two dialogs exchange values with their caller through public members. A test
// fills the members, calls show(), reads or edits the controls, then ends with OnOK or reject and
// looks at the members again. Values set before show() are expected in the controls, and an
// accepted OK is expected to write the controls back. This recorder stands in for the message box
// presenter while it lives, so a refusal can be read as text. Its destructor sets the presenter to
// null instead of restoring an earlier one, so two recorders must not overlap.
class RecordingBoxes final : public MessageBoxPresenter
{
public:
    RecordingBoxes() { SetMessageBoxPresenter(this); }
    ~RecordingBoxes() override { SetMessageBoxPresenter(nullptr); }
    int Show(const MessageBoxRequest& request) override
    {
        // Answering at once with IDOK means no box waits for a click during the test.
        texts.push_back(request.text);
        return platform::IDOK;
    }
    std::vector<std::string> texts;
};

// Returns the captions in box order, so a comparison with a list checks the order as well as the
// content.
std::vector<std::string> Items(const QComboBox& box)
{
    std::vector<std::string> items;
    for (int i = 0; i < box.count(); ++i)
        items.push_back(box.itemText(i).toStdString());
    return items;
}

TEST(NewFieldDlgTest, WhatTheWindowShowsForNewAndExistingFields)
{
    test::EnsureQApplication();
    struct Case
    {
        const char* what;
        std::string name;
        std::string typeWord;
        std::string defaultValue;
        std::string caption;
        // The caption expected in the type box, not the stored word: "digit" is shown as "Number
        // filed".
        std::string shownType;
    };
    // The window caption follows the name alone: the last case has a type but an empty name and
    // still reads "New field". An empty type word and one without an item, such as "readonly",
    // both show "Text".
    const std::vector<Case> cases = {
        {"a new field", "", "", "", "New field", "Text"},
        {"an existing field", "Shoe size", "digit", "42", "Field properties", "Number filed"},
        {"a type no item carries", "Status", "readonly", "", "Field properties", "Text"},
        {"a fixed-text type", "", "im", "", "New field", "Instant messenger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewFieldDlg dialog;
        dialog.name = c.name;
        dialog.typeWord = c.typeWord;
        dialog.defaultValue = c.defaultValue;
        dialog.show();
        // A failed ASSERT leaves the whole test, so the remaining cases are not run either.
        ASSERT_TRUE(dialog.IsInitialised());
        EXPECT_EQ(dialog.windowTitle().toStdString(), c.caption);
        EXPECT_EQ(dialog.GetNameEdit()->text().toStdString(), c.name);
        EXPECT_EQ(dialog.GetDefaultEdit()->text().toStdString(), c.defaultValue);
        EXPECT_EQ(dialog.GetTypeCombo()->currentText().toStdString(), c.shownType);
        // The list is the same for every case: the unmatched word "readonly" must not add an item
        // of its own.
        EXPECT_EQ(Items(*dialog.GetTypeCombo()),
                  (std::vector<std::string>{"E-mail", "Group", "Hyperlink", "Instant messenger",
                                            "Number filed", "Phone number", "Private", "Shared",
                                            "System", "Text"}));
    }
}

// The captions beside the boxes read in the operator's language.
TEST(NewFieldDlgTest, CaptionsComeInTheLoadedLanguage)
{
    test::EnsureQApplication();
    test::ExpectCaptionsFollowTheLanguage(
        [] {
            NewFieldDlg dialog;
            dialog.show();
            return test::ShownCaptions(dialog);
        },
        {{61777, "Name:", NewFieldDlg::kNameId},
         {61778, "Type:", NewFieldDlg::kTypeId},
         {61779, "Default value:", NewFieldDlg::kDefaultId}});
    test::ExpectCaptionsFollowTheLanguage(
        [] {
            WebAddressDlg dialog;
            dialog.show();
            return test::ShownCaptions(dialog);
        },
        {{61780, "Web address:"}});
}

TEST(NewFieldDlgTest, OkNeedsANameButTakesItAsTyped)
{
    test::EnsureQApplication();
    struct Case
    {
        const char* what;
        QString name;
        QString defaultValue;
        QString type;
        bool accepted;
        // The word expected in the dialog's typeWord after OK, for example "url" for "Hyperlink";
        // it is not compared when the name is refused.
        std::string typeWord;
    };
    const std::vector<Case> cases = {
        {"an empty name stays open with the message", "", "x", "Hyperlink", false, ""},
        {"blanks are a name", "   ", "", "Text", true, "text"},
        {"values as typed", " Web page ", " http://a ", "Hyperlink", true, "url"},
        {"a fixed-text type", "Skype", "$", "Instant messenger", true, "im"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new recorder for each case starts with no texts. Declared before the dialog, it is
        // destroyed after it and so stays registered for the dialog's whole life.
        RecordingBoxes boxes;
        NewFieldDlg dialog;
        dialog.show();
        dialog.GetNameEdit()->setText(c.name);
        dialog.GetDefaultEdit()->setText(c.defaultValue);
        // If the box is not editable, setCurrentText selects the item with exactly this text and
        // changes nothing when none matches, so the case must spell the caption as the list does.
        dialog.GetTypeCombo()->setCurrentText(c.type);
        dialog.OnOK();
        if (!c.accepted) {
            EXPECT_TRUE(dialog.isVisible());
            // Comparing the whole vector also proves that the message came just once.
            EXPECT_EQ(boxes.texts,
                      std::vector<std::string>{
                          "In order to create a new field you must add a name for it."});
            continue;
        }
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), NewFieldDlg::kOkId);
        // Nothing is trimmed: " Web page " keeps both outer blanks, and three blanks alone pass as
        // a name.
        EXPECT_EQ(dialog.name, c.name.toStdString());
        EXPECT_EQ(dialog.defaultValue, c.defaultValue.toStdString());
        EXPECT_EQ(dialog.typeWord, c.typeWord);
    }
}

TEST(WebAddressDlgTest, OkReturnsWhatWasTypedAndCancelKeepsTheAddress)
{
    test::EnsureQApplication();
    // The null QString clears the box: unlike an empty field name, an empty address is accepted
    // and replaces the old one.
    for (const QString& typed : {QStringLiteral("www.example.com/a b"), QString()}) {
        WebAddressDlg dialog;
        dialog.address = "http://old.example.com";
        dialog.show();
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Web address");
        EXPECT_EQ(dialog.GetAddressEdit()->text().toStdString(), "http://old.example.com");
        dialog.GetAddressEdit()->setText(typed);
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), WebAddressDlg::kOkId);
        EXPECT_EQ(dialog.address, typed.toStdString());
    }
    WebAddressDlg cancelled;
    cancelled.address = "http://kept.example.com";
    cancelled.show();
    cancelled.GetAddressEdit()->setText(QStringLiteral("typed"));
    // The edit already holds "typed" here, so the check below fails if the dialog copies text to
    // address before OK.
    cancelled.reject();
    EXPECT_EQ(cancelled.address, "http://kept.example.com");
}

} // namespace
} // namespace vexlo
