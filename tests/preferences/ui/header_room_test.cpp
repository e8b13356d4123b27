/*
 * Opens each listed window twice, first with the default header and then with an account logo, and
 * checks that the strip at its top belongs to the header band alone. A helper collects the
 * controls that intrude into a string, so an empty string means success and a failure names the
 * culprits. On the logo pass the test also searches the header's markup tree for the image and
 * checks that it lies inside the band with its proportions kept. The logo settings travel through
 * the shared session context, so they are set before a window is made and erased after both
 * passes.
 */
#include "administration/ui/account_wizard_dlg.h"
#include "administration/ui/aliases_dlg.h"
#include "administration/ui/answers_dlg.h"
#include "administration/ui/select_operator_dlg.h"
#include "administration/ui/urls_dlg.h"
#include "administration/ui/workgroups_dlg.h"
#include "calendar/ui/scheduled_event_dlg.h"
#include "contacts/ui/description_dlg.h"
#include "contacts/ui/group_dlg.h"
#include "contacts/ui/import_rizerods_dlg.h"
#include "contacts/ui/meta_rizerod_dlg.h"
#include "contacts/ui/profile_dlg.h"
#include "contacts/ui/search_rizerods_dlg.h"
#include "controls/ban_list_dlg.h"
#include "controls/header_strip.h"
#include "conversations/ui/conference_dlgs.h"
#include "conversations/ui/history_dlg.h"
#include "conversations/ui/members_dlg.h"
#include "conversations/ui/moderated_chat_wnd.h"
#include "controls/markup/markup_image.h"
#include "core/chat_database.h"
#include "core/program_folders.h"
#include "core/plugin_download.h"
#include "core/ui/addin_manager_dlg.h"
#include "core/ui/plugin_download_dlg.h"
#include "preferences/ui/change_password_dlg.h"
#include "preferences/ui/login_dlg.h"
#include "preferences/ui/notification_dlg.h"
#include "shell/ui/about_dlg.h"
#include "visitors/ui/advanced_details_dlg.h"
#include "visitors/ui/client_info_dlg.h"
#include "visitors/ui/transfer_visitor_dlg.h"
#include "visitors/ui/visitor_action_dlgs.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <list>
#include <memory>
#include <ostream>
#include <string>

namespace vexlo {
namespace {

// The visible children (not the header band and not inside it) that start above the band's
// lower edge, as "class name (x,y)".
std::string CoveredChildren(QWidget& dialog)
{
    // Call it after the dialog is shown: until then isVisible is false for its children and the
    // result is empty whatever the layout.
    std::string covered;
    for (QWidget* child : dialog.findChildren<QWidget*>()) {
        if (!child->isVisible() || qobject_cast<HeaderCtrl*>(child))
            continue;
        bool inHeader = false;
        // findChildren descends through all levels, so the header's own inner widgets turn up too.
        // Walking up the parents as far as the dialog tells them from the real controls.
        for (QWidget* up = child->parentWidget(); up && up != &dialog; up = up->parentWidget())
            inHeader = inHeader || qobject_cast<HeaderCtrl*>(up) != nullptr;
        if (inHeader)
            continue;
        // A child's own position is relative to its parent. A label at y 5 in a panel at y 100 has
        // to count as y 105, hence the mapping to the dialog.
        const QPoint at = child->mapTo(&dialog, QPoint(0, 0));
        // Only the top edge counts, and a child that starts exactly at kHeaderHeight is already
        // clear of the band.
        if (at.y() < kHeaderHeight)
            covered += std::string(child->metaObject()->className()) + " " +
                       child->objectName().toStdString() + " (" + std::to_string(at.x()) + "," +
                       std::to_string(at.y()) + ") ";
    }
    return covered;
}

struct HeaderCase
{
    const char* name;
    // A factory and not a window, because the table is put together before SetUpTestSuite has
    // created the QApplication that a QWidget needs. It is called once per pass, so it must be
    // able to build the window repeatedly.
    std::function<std::unique_ptr<QWidget>()> make;
};

void PrintTo(const HeaderCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeaderRoomTest : public ::testing::TestWithParam<HeaderCase>
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }
};

// The account's logo, larger than any band: it must be shown whole, scaled into the band.
void UseOversizedLogo()
{
    // The file name is appended without a separator, so the folder has to end with one.
    const std::string folder = GetProgramFolder(kAccountXmlFolder);
    // 640 by 160 gives the 4:1 shape that the test checks at its end; change both together.
    QImage logo(640, 160, QImage::Format_RGB32);
    logo.fill(QColor(200, 30, 30));
    ASSERT_TRUE(logo.save(QString::fromStdString(folder + "header_logo.png")));
    auto& properties = GetSessionContext().accountProperties;
    properties["logo_file"] = "header_logo.png";
    properties["logo_alignment"] = "left";
}

TEST_P(HeaderRoomTest, NoVisibleChildStartsUnderTheHeaderBandAndTheLogoIsWhole)
{
    UseOversizedLogo();
    for (const bool logo : {false, true}) {
        SCOPED_TRACE(logo ? "with the account's logo" : "default header");
        // Set before the window is made, so that the header finds the choice whenever it reads it.
        GetSessionContext().accountProperties["use_custom_logo"] = logo ? "1" : "0";
        std::unique_ptr<QWidget> dialog = GetParam().make();
        dialog->show();
        // Delivers the pending layout and resize events, so the positions below are the settled
        // ones.
        QApplication::processEvents();
        auto* header = dialog->findChild<HeaderCtrl*>();
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(CoveredChildren(*dialog), "");
        // The band must start in the corner, span the full width and have exactly the fixed
        // height.
        EXPECT_EQ(header->geometry(), QRect(0, 0, dialog->width(), kHeaderHeight));
        if (logo) {
            // Brings the markup's layout up to date before the bounds of its elements are read.
            header->UpdateLayout();
            ASSERT_NE(header->GetRoot(), nullptr);
            MarkupElement* picture = nullptr;
            // A std::function, because the lambda has to call itself by name to go down the tree.
            // An element without a source is passed over, and the comparison looks at the end of
            // the source only, so a folder in front of the file name does not matter.
            std::function<void(MarkupElement*)> find = [&](MarkupElement* element) {
                if (auto* image = dynamic_cast<MarkupImage*>(element);
                    image && image->GetSource() && image->GetSource()->ends_with("header_logo.png"))
                    picture = element;
                for (const auto& child : element->GetChildren())
                    find(child.get());
            };
            find(header->GetRoot());
            ASSERT_NE(picture, nullptr);
            // The bounds may touch the band's edges but not cross them. The proportion check
            // allows 4 pixels for rounding: a height of 40 accepts widths from 156 to 164.
            const MarkupRect shown = picture->GetBounds();
            EXPECT_GE(shown.x, 0);
            EXPECT_GE(shown.y, 0);
            EXPECT_LE(shown.Right(), header->width());
            EXPECT_LE(shown.Bottom(), kHeaderHeight);
            // Whole: scaled, keeping the picture's proportions (4:1).
            EXPECT_NEAR(shown.width, shown.height * 4, 4);
        }
    }
    // The session context outlives this test, so the logo must not reach whatever runs next.
    for (const char* key : {"use_custom_logo", "logo_file", "logo_alignment"})
        GetSessionContext().accountProperties.erase(key);
}

// Makes a table row for a window whose constructor takes plain arguments. The lambda copies them,
// so both passes build from the same values; of a pointer only the address is copied, and what it
// points to must live until the test has run. Windows that need more preparation write their
// HeaderCase out by hand.
template <typename T, typename... Args> HeaderCase Case(const char* name, Args... args)
{
    return HeaderCase{name, [=] { return std::unique_ptr<QWidget>(new T(args...)); }};
}

// At namespace scope because the BlockedContacts row keeps its address, which is used only when
// the test runs.
std::list<std::string> g_blocked = {"spam@example.com"};

// Every window that makes a header band.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, HeaderRoomTest,
    ::testing::Values(
        Case<ChangePasswordDlg>("ChangePassword"),
        HeaderCase{"Notification",
                   [] {
                       EventNotifyInfo info;
                       return std::make_unique<NotificationDlg>("New visitor", "Caption", info);
                   }},
        Case<LoginDlg>("Login", static_cast<const Operator*>(nullptr)),
        Case<EditUrlsDlg>("EditUrls"), Case<EditAliasDlg>("EditAlias"),
        Case<WorkgroupDlg>("Workgroup"), Case<SelectOperatorDlg>("SelectOperator"),
        Case<EditAnswerDlg>("EditAnswer"), Case<ImportXMLDlg>("ImportXML"),
        Case<AccountWizardDlg>("AccountWizard"),
        Case<MembersDlg>("Members", static_cast<QWidget*>(nullptr), true, std::string("VEXLO"),
                         true, false),
        Case<CHistoryDlg>("History"), Case<RenameDlg>("Rename"),
        Case<ConferenceRizerodDlg>("ConferenceRizerod"), Case<ModeratedChatsDlg>("ModeratedChats"),
        Case<ModeratedDropDlg>("ModeratedDrop"), Case<BanListDlg>("BlockedContacts", &g_blocked),
        Case<AboutDlg>("About"),
        Case<ImportRizerodsDlg>("ImportRizerods", static_cast<QWidget*>(nullptr),
                                std::string("VEXLO"), std::string("Friends")),
        Case<ImportReportDlg>("ImportReport", static_cast<QWidget*>(nullptr), std::string("VEXLO")),
        Case<ProfileDlg>("Profile"), Case<MetaRizerodDlg>("MetaRizerod"),
        Case<SearchRizerodsDlg>("SearchRizerods"), Case<DescriptionDlg>("Description"),
        Case<GroupDlg>("Group"), Case<GroupsDlg>("Groups"),
        Case<AdvancedDetailsDlg>("AdvancedDetails"), Case<TransferVisitorDlg>("TransferVisitor"),
        Case<ClientInfoDlg>("ClientInfo"), Case<InviteDlg>("PersonalInvitation"),
        Case<DropVisitorDlg>("StopChat"), Case<KickVisitorDlg>("Kick", false),
        Case<KickVisitorDlg>("Ban", true), Case<AddinManagerDlg>("AddinManager"),
        HeaderCase{"PluginDownload",
                   [] {
                       // The window keeps a reference to what it offers.
                       static PluginDescriptor descriptor;
                       // Assigned on every call, so the second pass offers the same name as the
                       // first.
                       descriptor.name = u"spell";
                       return std::make_unique<PluginDownloadDlg>(descriptor);
                   }},
        Case<ScheduledEventDlg>("ScheduledEvent")),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vexlo
