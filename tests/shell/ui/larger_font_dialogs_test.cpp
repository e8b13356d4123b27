// The program's smaller dialogs at the desktop font and at a larger one (an operator with a
// larger system font or a scaled screen): every caption, label and column header is shown
// whole, and no two controls side by side cover each other.

#include "administration/ui/aliases_dlg.h"
#include "administration/ui/answers_dlg.h"
#include "administration/ui/branding_dlg.h"
#include "administration/ui/broadcast_dlg.h"
#include "administration/ui/select_operator_dlg.h"
#include "administration/ui/urls_dlg.h"
#include "administration/ui/user_account_dlg.h"
#include "administration/ui/web_forms_dlg.h"
#include "administration/ui/workgroups_dlg.h"
#include "contacts/ui/description_dlg.h"
#include "contacts/ui/field_dlgs.h"
#include "contacts/ui/group_dlg.h"
#include "contacts/ui/meta_rizerod_dlg.h"
#include "contacts/ui/profile_dlg.h"
#include "contacts/ui/search_rizerods_dlg.h"
#include "controls/ban_list_dlg.h"
#include "conversations/ui/conference_dlgs.h"
#include "conversations/ui/moderated_chat_wnd.h"
#include "preferences/ui/change_password_dlg.h"
#include "preferences/ui/connection_settings_dlg.h"
#include "telephony/ui/phone_number_dlg.h"
#include "telephony/ui/transfer_call_dlg.h"
#include "tests/support/cut_texts.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

// Controls that carry a text or take one, side by side in one parent, whose rectangles
// cross: the operator sees one drawn over the other.
std::vector<std::string> OverlappingControls(QWidget& window)
{
    // Decides which widgets take part in the comparison: those that carry a text or take one.
    // QAbstractButton also covers check boxes and radio buttons. Containers such as group boxes
    // and plain frames give false, so a label lying on a frame is not reported against that frame.
    const auto counts = [](const QWidget* widget) {
        return qobject_cast<const QLabel*>(widget) != nullptr ||
               qobject_cast<const QAbstractButton*>(widget) != nullptr ||
               qobject_cast<const QLineEdit*>(widget) != nullptr ||
               qobject_cast<const QComboBox*>(widget) != nullptr ||
               qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
    };
    std::vector<std::string> crossing;
    // findChildren returns the descendants at every depth but not the window itself, hence the
    // prepend; without it the controls placed straight on the dialog would be skipped.
    QList<QWidget*> parents = window.findChildren<QWidget*>();
    parents.prepend(&window);
    for (QWidget* parent : parents) {
        std::vector<QWidget*> shown;
        // Siblings alone are compared, because geometry() is relative to the parent and rectangles
        // from two different parents could not be set against each other.
        for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // A line edit inside a combo box or a spin box is part of it.
            if (child->isVisible() && !child->isWindow() && child->width() > 0 &&
                child->height() > 0 && counts(child) && !counts(parent))
                shown.push_back(child);
        }
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // Starting at i + 1 reports a pair once and keeps a control from being compared with
            // itself. Three controls that all cross give three entries.
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                // Controls that merely touch do not count: one at x 0 with width 50 ends at pixel
                // 49, so a neighbour starting at x 50 does not intersect it.
                if (shown[i]->geometry().intersects(shown[j]->geometry()))
                    crossing.push_back(shown[i]->metaObject()->className() + std::string(" \"") +
                                       shown[i]->objectName().toStdString() + "\" / " +
                                       shown[j]->metaObject()->className());
            }
        }
    }
    return crossing;
}

// A row holds a factory instead of a dialog, because the table is built before the QApplication
// exists and no widget may be made that early. It also gives each font size a dialog of its own.
struct DialogCase
{
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
};

// GoogleTest finds this overload by the argument's type and prints the name for a failing row;
// otherwise it would dump the bytes of the struct.
void PrintTo(const DialogCase& row, std::ostream* out)
{
    *out << row.name;
}

// This list and the next one stand at namespace scope so that the factories, which capture
// nothing, can reach them and so that they outlive the dialogs built on them.
std::vector<std::string> g_recipients;
std::list<std::string> g_banned{"visitor@example.com"};

// The names become part of the test names, so they must be unique and consist of letters, digits
// or underscores. GroupDlg appears twice, because its second argument gives another form of the
// dialog.
const DialogCase kDialogs[] = {
    {"EditAlias", [] { return std::make_unique<EditAliasDlg>(); }},
    {"EditAnswer", [] { return std::make_unique<EditAnswerDlg>(); }},
    {"ImportXML", [] { return std::make_unique<ImportXMLDlg>(); }},
    {"EditUrls", [] { return std::make_unique<EditUrlsDlg>(); }},
    {"WebForm", [] { return std::make_unique<WebFormDlg>(); }},
    {"Workgroup", [] { return std::make_unique<WorkgroupDlg>(); }},
    {"SelectOperator", [] { return std::make_unique<SelectOperatorDlg>(); }},
    {"Broadcast", [] { return std::make_unique<BroadcastDlg>(g_recipients); }},
    {"Rename", [] { return std::make_unique<RenameDlg>(); }},
    {"ConferenceRizerod", [] { return std::make_unique<ConferenceRizerodDlg>(); }},
    {"ModeratedDrop", [] { return std::make_unique<ModeratedDropDlg>(); }},
    {"Description", [] { return std::make_unique<DescriptionDlg>(); }},
    {"NewField", [] { return std::make_unique<NewFieldDlg>(); }},
    {"WebAddress", [] { return std::make_unique<WebAddressDlg>(); }},
    {"Group", [] { return std::make_unique<GroupDlg>(); }},
    {"CompanyGroup", [] { return std::make_unique<GroupDlg>(nullptr, true); }},
    {"Groups", [] { return std::make_unique<GroupsDlg>(); }},
    {"MetaRizerod", [] { return std::make_unique<MetaRizerodDlg>(); }},
    {"SearchRizerods", [] { return std::make_unique<SearchRizerodsDlg>(); }},
    {"ChangePassword", [] { return std::make_unique<ChangePasswordDlg>(); }},
    {"ConnectionSettings", [] { return std::make_unique<ConnectionSettingsDlg>(); }},
    {"BanList", [] { return std::make_unique<BanListDlg>(&g_banned); }},
    {"PhoneNumber", [] { return std::make_unique<PhoneNumberDlg>(); }},
    {"TransferCall", [] { return std::make_unique<TransferCallDlg>(); }},
    {"Answers", [] { return std::make_unique<AnswersDlg>(); }},
    {"Urls", [] { return std::make_unique<UrlsDlg>(); }},
    {"Profile", [] { return std::make_unique<ProfileDlg>(); }},
    {"Branding", [] { return std::make_unique<BrandingDlg>(); }},
    {"UserAccount", [] { return std::make_unique<UserAccountDlg>(); }},
};

class LargerFontDialogsTest : public ::testing::TestWithParam<DialogCase>
{
protected:
    // Runs once before the first row of the table; a widget made without a QApplication would end
    // the process.
    static void SetUpTestSuite() { test::EnsureQApplication(); }
};

TEST_P(LargerFontDialogsTest, ShowsEveryTextWholeAndNoControlOverAnother)
{
    // 0 is a marker for leaving the font as it is; it is not passed to LargerFont.
    for (const int pointSize : {0, 16}) {
        SCOPED_TRACE(pointSize == 0 ? "desktop font" : "16 pt");
        // Declared ahead of the dialog, the font object is filled before make() runs and destroyed
        // after the dialog, so the dialog lives under one font from its first layout to its end.
        std::optional<test::LargerFont> font;
        if (pointSize != 0)
            font.emplace(pointSize);
        const std::unique_ptr<QDialog> dialog = GetParam().make();
        dialog->show();
        // Lets the pending show and layout events run, so that the checks below measure final
        // sizes.
        QApplication::processEvents();
        for (const std::string& cut : test::CutTexts(*dialog))
            ADD_FAILURE() << "cut: " << cut;
        for (const std::string& cut : test::CutHeaders(*dialog))
            ADD_FAILURE() << "cut header: " << cut;
        for (const std::string& crossing : OverlappingControls(*dialog))
            ADD_FAILURE() << "overlap: " << crossing;
        // The small screen is a demand at the desktop font alone; at 16 pt the dialog may grow as
        // far as its texts need.
        if (pointSize == 0) {
            EXPECT_TRUE(test::FitsSmallScreen(*dialog));
        }
        dialog->hide();
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, LargerFontDialogsTest, ::testing::ValuesIn(kDialogs),
                         [](const ::testing::TestParamInfo<DialogCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vexlo
