/*
 * Checks how a dialog prepares itself: bold fonts, background colours, texts by template and
 * control id, layout before the first paint, and how modal and embedded dialogs end. SampleDialog
 * supplies a few controls with ids and counts initialisations; TestLanguage supplies texts through
 * the global that SetLanguageTexts sets and the fixture clears after each test. Texts and bold ids
 * must be in place before the dialog is initialised, whether that happens through OnInitDialog
 * directly, show, Create or DoModal.
 */
#include "controls/dialog.h"

#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <optional>
#include <string>

using namespace vexlo;
using platform::ui::DialogTextId;
using platform::ui::SetDlgCtrlID;

namespace {

void EnsureApplication()
{
    vexlo::test::EnsureQApplication();
}

// A language whose texts the test chooses.
class TestLanguage final : public LanguageTexts
{
public:
    explicit TestLanguage(std::map<std::uint32_t, std::string> texts) : m_texts(std::move(texts)) {}
    // An id without an entry gives nullopt, which is distinct from an empty text. For kTemplateId,
    // which the built-in table lacks too, the control then keeps the text it was made with.
    std::optional<std::string> FindText(std::uint32_t id) const override
    {
        const auto it = m_texts.find(id);
        if (it == m_texts.end())
            return std::nullopt;
        return it->second;
    }

private:
    std::map<std::uint32_t, std::string> m_texts;
};

// A dialog of a template the string table does not know, with a few controls, one of them
// inside a group box.
constexpr std::uint32_t kTemplateId = 61234;
constexpr int kNameLabel = 1001;
constexpr int kNameEdit = 1002;
constexpr int kOptionCheck = 1003;
constexpr int kGroup = 1004;
constexpr int kNotInTemplate = 1999;

class SampleDialog final : public Dialog
{
public:
    explicit SampleDialog(std::uint32_t templateId = kTemplateId, QWidget* parent = nullptr)
        : Dialog(templateId, parent)
    {
        auto* layout = new QVBoxLayout(this);
        label = new QLabel(QStringLiteral("Name:"), this);
        SetDlgCtrlID(label, kNameLabel);
        edit = new QLineEdit(this);
        SetDlgCtrlID(edit, kNameEdit);
        auto* group = new QGroupBox(QStringLiteral("Options"), this);
        SetDlgCtrlID(group, kGroup);
        auto* groupLayout = new QVBoxLayout(group);
        // The check box is a child of the group, not of the dialog, so finding it by id takes a
        // search below the dialog's direct children.
        check = new QCheckBox(QStringLiteral("Remember"), group);
        SetDlgCtrlID(check, kOptionCheck);
        groupLayout->addWidget(check);
        layout->addWidget(label);
        layout->addWidget(edit);
        layout->addWidget(group);
    }

    // Ids must be queued before OnInitDialog runs, since that is where the fonts are set.
    void QueueBold(std::uint32_t id) { m_fontControls.push_back(id); }
    int initCount = 0;
    bool OnInitDialog() override
    {
        // Counted before the base class does its work, so the tests can see how often
        // initialisation ran, also when show, Create or DoModal started it.
        ++initCount;
        return Dialog::OnInitDialog();
    }

    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
    QCheckBox* check = nullptr;
};

class DialogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    // The language is process-wide state; left set, it would put one test's texts into the dialogs
    // of the next.
    void TearDown() override { SetLanguageTexts(nullptr); }
};

TEST_F(DialogTest, QueuedControlsBecomeBoldOthersKeepTheirFont)
{
    SampleDialog dialog;
    dialog.QueueBold(kNameLabel);
    dialog.QueueBold(kNotInTemplate); // skipped without harm
    dialog.QueueBold(kOptionCheck);   // found inside the group box

    EXPECT_TRUE(dialog.OnInitDialog());

    EXPECT_TRUE(dialog.label->font().bold());
    EXPECT_TRUE(dialog.check->font().bold());
    EXPECT_FALSE(dialog.edit->font().bold());
    // bold() is also true for heavier weights, so this pins the exact one.
    EXPECT_EQ(dialog.label->font().weight(), QFont::Bold);
}

TEST_F(DialogTest, SecondInitialisationSetsNoBoldFont)
{
    SampleDialog dialog;
    dialog.QueueBold(kNameLabel);
    dialog.OnInitDialog();
    ASSERT_TRUE(dialog.label->font().bold());

    // The plain font is put back first, as otherwise the bold left from the first run would hide
    // whether the second run sets it again.
    dialog.label->setFont(QApplication::font());
    dialog.OnInitDialog();

    EXPECT_FALSE(dialog.label->font().bold());
}

TEST_F(DialogTest, DialogWithoutQueuedIdsKeepsEveryFont)
{
    SampleDialog dialog;
    dialog.OnInitDialog();
    for (QWidget* control :
         {static_cast<QWidget*>(dialog.label), static_cast<QWidget*>(dialog.edit),
          static_cast<QWidget*>(dialog.check)})
        EXPECT_FALSE(control->font().bold());
}

TEST_F(DialogTest, DialogAndControlsArePaintedOnTheNearWhiteBackground)
{
    SampleDialog dialog;
    const QColor background(252, 252, 254);
    // The text colour is read from the application palette, so the expectation follows the current
    // theme instead of a fixed colour.
    const QColor windowText = QApplication::palette().color(QPalette::WindowText);

    EXPECT_EQ(dialog.palette().color(QPalette::Window), background);
    EXPECT_TRUE(dialog.autoFillBackground());
    for (QWidget* control :
         {static_cast<QWidget*>(dialog.label), static_cast<QWidget*>(dialog.edit),
          static_cast<QWidget*>(dialog.check)}) {
        // Window is the usual backdrop role of labels and check boxes, Base that of a line edit's
        // field, so both must carry the colour for the dialog to look uniform.
        EXPECT_EQ(control->palette().color(QPalette::Window), background);
        EXPECT_EQ(control->palette().color(QPalette::Base), background);
        EXPECT_EQ(control->palette().color(QPalette::WindowText), windowText);
        EXPECT_EQ(control->palette().color(QPalette::Text), windowText);
    }
}

TEST_F(DialogTest, LoadedLanguageGivesTheTextsOfTheSameIds)
{
    // Control id 0 is the key of the window title.
    SetLanguageTexts(std::make_shared<TestLanguage>(std::map<std::uint32_t, std::string>{
        {DialogTextId(kTemplateId, 0), "Einstellungen"},
        {DialogTextId(kTemplateId, kNameLabel), "Name (übersetzt):"},
        {DialogTextId(kTemplateId, kGroup), "Optionen"},
        {DialogTextId(kTemplateId, kOptionCheck), "Merken"},
        // Another dialog's text for the same control id stays with that dialog.
        {DialogTextId(kTemplateId + 1, kNameEdit), "not this dialog's"},
    }));
    SampleDialog dialog;
    ASSERT_TRUE(dialog.Create(kTemplateId, nullptr));

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Einstellungen"));
    EXPECT_EQ(dialog.label->text(), QStringLiteral("Name (übersetzt):"));
    EXPECT_EQ(dialog.check->text(), QStringLiteral("Merken"));
    EXPECT_EQ(platform::ui::GetDlgItemText(&dialog, kGroup), QStringLiteral("Optionen"));
    EXPECT_EQ(dialog.edit->text(), QString()); // no text for the edit: left as it was
    EXPECT_EQ(dialog.initCount, 1);
    dialog.close();
}

TEST_F(DialogTest, TextsComeFromTheBuiltInTableWithoutALanguage)
{
    // The blocked-contacts dialog's texts are in the built-in table.
    SampleDialog dialog(34161);
    auto* close = new QLabel(&dialog);
    // Id 1 ties this label to the table's text for control 1 of template 34161. It has to be set
    // before Create, which fills in the texts.
    SetDlgCtrlID(close, 1);
    ASSERT_TRUE(dialog.Create(34161, nullptr));

    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Manage blocked contacts"));
    EXPECT_EQ(close->text(), QStringLiteral("Close"));
    EXPECT_EQ(dialog.label->text(), QStringLiteral("Name:")); // 1001 has no text there
    dialog.close();
}

TEST_F(DialogTest, InitialisationRunsOnceWhateverShowsTheDialog)
{
    SampleDialog dialog;
    dialog.show();
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.initCount, 1);
    EXPECT_TRUE(dialog.IsInitialised());
    dialog.close();
}

TEST_F(DialogTest, TheInitialisationsTextsAreLaidOutBeforeTheWindowAppears)
{
    // A language's text much longer than the template's, and a bold font set at
    // initialisation: both change the controls' sizes after Qt laid the dialog out for
    // showing.
    const std::string longText(120, 'W');
    SetLanguageTexts(std::make_shared<TestLanguage>(std::map<std::uint32_t, std::string>{
        {DialogTextId(kTemplateId, kNameLabel), longText},
        {DialogTextId(kTemplateId, kOptionCheck), longText},
    }));
    SampleDialog dialog;
    dialog.QueueBold(kNameLabel);
    // Both the initialisation and the new layout have to finish within this call.
    dialog.show();

    // No event delivered yet: as the window appears, its first paint is of this layout.
    ASSERT_EQ(dialog.label->text(), QString::fromStdString(longText));
    EXPECT_TRUE(dialog.label->font().bold());
    EXPECT_GE(dialog.label->width(), dialog.label->sizeHint().width());
    EXPECT_GE(dialog.check->width(), dialog.check->sizeHint().width());
    EXPECT_GE(dialog.width(), dialog.minimumSizeHint().width());
    dialog.close();
}

TEST_F(DialogTest, TemplateIdZeroBindsNoTemplate)
{
    SampleDialog dialog(0);
    // Without a template DoModal returns -1 at once; entering its event loop would hang the test,
    // as nothing here ends the dialog.
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(dialog.Create(0, nullptr));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.initCount, 0);

    ASSERT_TRUE(dialog.Create(0x12345, nullptr));
    EXPECT_EQ(dialog.GetTemplateId(), 0x12345u);
    // The help id is the low 16 bits of the template id: 0x12345 & 0xFFFF = 0x2345.
    EXPECT_EQ(dialog.GetHelpId(), 0x2345u);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isModal());
    dialog.close();
}

TEST_F(DialogTest, DoModalReturnsTheResultTheDialogEndedWith)
{
    SampleDialog dialog;
    // Queued, the call waits for the event loop that DoModal runs; a direct call here would come
    // before the dialog had started.
    QMetaObject::invokeMethod(
        &dialog, [&] { dialog.EndDialog(7); }, Qt::QueuedConnection);
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_EQ(dialog.initCount, 1);
}

// A dialog embedded in another window (a page, a preview pane) is no window of its own:
// Escape in it must not hide it and leave a hole in its window. A dialog around it takes the
// Escape as its own cancel; another window keeps the page.
TEST_F(DialogTest, EscapeInAnEmbeddedDialogIsTheCancelOfItsWindow)
{
    struct Case
    {
        const char* name;
        bool dialogWindow; // the window around the page is a dialog
    };
    for (const Case c : {Case{"InADialog", true}, Case{"InAPlainWindow", false}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> window;
        if (c.dialogWindow)
            window = std::make_unique<SampleDialog>();
        else
            window = std::make_unique<QWidget>();
        int rejected = 0;
        // The cast gives null for a plain QWidget, which has no rejected signal, so the count
        // stays 0 in that case.
        if (auto* dialog = qobject_cast<QDialog*>(window.get()))
            QObject::connect(dialog, &QDialog::rejected, [&rejected] { ++rejected; });
        // SampleDialog already has a layout from its constructor, and a widget can hold just one,
        // so the page joins that; the plain window needs a new one.
        auto* layout = c.dialogWindow ? window->layout() : new QVBoxLayout(window.get());
        auto* page = new SampleDialog(kTemplateId, window.get());
        // QDialog makes itself a window even when it has a parent. Setting the flags to Qt::Widget
        // turns the page into an embedded child that the layout can place.
        page->setWindowFlags(Qt::Widget);
        layout->addWidget(page);
        window->show();
        ASSERT_TRUE(page->isVisible());

        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The key goes to the line edit and travels up the parents until a widget accepts it, as a
        // typed Escape would.
        QApplication::sendEvent(page->edit, &escape);
        // isVisibleTo asks whether the page would show if its window did, which still holds after
        // Escape has closed the dialog around it; isVisible would be false there.
        EXPECT_TRUE(page->isVisibleTo(window.get())) << "the page stays in its window";
        EXPECT_EQ(window->isVisible(), !c.dialogWindow);
        EXPECT_EQ(rejected, c.dialogWindow ? 1 : 0);
    }
}

} // namespace
