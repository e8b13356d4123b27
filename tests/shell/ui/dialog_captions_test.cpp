// The titles and captions of the smaller dialogs read in the operator's language: the English texts
// with the built-in table, the loaded language's texts (shown as written, never as markup) once one
// is loaded.

#include "administration/ui/broadcast_dlg.h"
#include "administration/ui/urls_dlg.h"
#include "administration/ui/web_forms_dlg.h"
#include "administration/ui/workgroups_dlg.h"
#include "contacts/ui/meta_rizerod_dlg.h"
#include "contacts/ui/search_rizerods_dlg.h"
#include "core/ui/plugin_download_dlg.h"
#include "telephony/ui/phone_number_dlg.h"
#include "tests/support/qt_app.h"
#include "tests/support/shown_captions.h"
#include "visitors/ui/advanced_details_dlg.h"
#include "visitors/ui/visitor_action_dlgs.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

// The functions in kDialogs capture nothing, so the arguments that two of the constructors take
// live at namespace scope, where they outlast each dialog.
std::vector<std::string> g_recipients;
PluginDescriptor g_plugin;

// One dialog with the captions it must show. The table is filled before main runs, when there is
// no QApplication and Qt cannot create a widget, so a row holds a function that builds the dialog
// later instead of the dialog itself.
struct DialogCaptions
{
    const char* name;
    std::function<std::unique_ptr<QDialog>()> make;
    // Each entry pairs a text's id with its English wording.
    std::vector<test::CaptionText> captions;
};

void PrintTo(const DialogCaptions& row, std::ostream* out)
{
    *out << row.name;
}

// Dialogs share texts by id, so a changed wording has to be changed in each row that lists it:
// 61777 "Name:" appears in four rows, 61835 in Workgroup and MetaRizerod, and the ban captions
// 61867 to 61870 in DropVisitor and KickVisitor.
const DialogCaptions kDialogs[] = {
    {"EditUrls", [] { return std::make_unique<EditUrlsDlg>(); }, {{61777, "Name:"}}},
    {"WebForm", [] { return std::make_unique<WebFormDlg>(); }, {{61777, "Name:"}}},
    {"AdvancedDetails", [] { return std::make_unique<AdvancedDetailsDlg>(); }, {{61777, "Name:"}}},
    {"PluginDownload",
     [] { return std::make_unique<PluginDownloadDlg>(g_plugin); },
     {{61777, "Name:"}, {61891, "Description:"}, {61892, "Files to install:"}}},
    {"Broadcast",
     [] { return std::make_unique<BroadcastDlg>(g_recipients); },
     {{61778, "Type:"},
      {61837, "To:"},
      {61838, "Message:"},
      {61888, "Send to online users only"},
      {61889, "Send as private message"}}},
    {"Workgroup",
     [] { return std::make_unique<WorkgroupDlg>(); },
     {{61834, "Department:"}, {61835, "All contacts:"}, {61836, "Members:"}}},
    {"MetaRizerod", [] { return std::make_unique<MetaRizerodDlg>(); }, {{61835, "All contacts:"}}},
    {"SearchRizerods",
     [] { return std::make_unique<SearchRizerodsDlg>(); },
     {{61839, "Search for:"}}},
    {"PhoneNumber",
     [] { return std::make_unique<PhoneNumberDlg>(); },
     {{61862, "Contry/region:", PhoneNumberDlg::kCountryId},
      {61863, "Area code:", PhoneNumberDlg::kAreaId},
      {61864, "Number:", PhoneNumberDlg::kNumberId}}},
    {"Invite",
     [] { return std::make_unique<InviteDlg>(); },
     {{34212, "Personal invite"},
      {61866, "Visitor personal invite"},
      {61885, "Type your greeting message and click \"Invite\" button."},
      {61865, "Enter invite message:"}}},
    {"DropVisitor",
     [] { return std::make_unique<DropVisitorDlg>(); },
     {{61886, "Reason for ending the chat (displayed to the visitor)"},
      {61867, "Visitor banning"},
      {61868, "Ban time:"},
      {61869, "min."},
      {61870, "Ban the visitor"}}},
    {"KickVisitor",
     [] { return std::make_unique<KickVisitorDlg>(true); },
     {{61870, "Ban the visitor"},
      {61887, "Information displayed to the visitor"},
      {61867, "Visitor banning"},
      {61868, "Ban time:"},
      {61869, "min."}}},
};

class DialogCaptionsTest : public ::testing::TestWithParam<DialogCaptions>
{
protected:
    // Must run before the first row builds its dialog, because Qt needs the application object
    // before any widget.
    static void SetUpTestSuite() { test::EnsureQApplication(); }
};

TEST_P(DialogCaptionsTest, CaptionsComeInTheLoadedLanguage)
{
    const DialogCaptions& row = GetParam();
    // The helper gets a function instead of finished captions, so it can have the dialog built
    // anew under each language it checks. The lambda holds row by reference, which is valid
    // because the parameter lives as long as the test.
    test::ExpectCaptionsFollowTheLanguage(
        [&row] {
            // The dialog is freed as soon as its captions are read, so none built under one
            // language is left over for the next.
            const std::unique_ptr<QDialog> dialog = row.make();
            return test::ShownCaptions(*dialog);
        },
        row.captions);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogCaptionsTest, ::testing::ValuesIn(kDialogs),
                         [](const ::testing::TestParamInfo<DialogCaptions>& info) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique in the table and consist of letters, digits and underscores,
                             // as GoogleTest requires.
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vexlo
