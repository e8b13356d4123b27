/*
 * Routes two main-window commands to the chat registry and the support store, and lets that store
 * drive its tab without knowing the main view. Registration hands the store one shared tab host,
 * which looks the view up through a callback at each call. Unregistering detaches the store and
 * empties the callback, so later tab calls do nothing.
 */
#include "shell/ui/main_frame_moderated.h"

#include "administration/rights_manager.h"
#include "conversations/chat_info_registry.h"
#include "conversations/support_ruzaru.h"
#include "conversations/ui/moderated_chat_wnd.h"
#include "platform/ui/commands.h"
#include "server/session_context.h"
#include "shell/ui/main_frame_parts.h"

#include <QString>
#include <QWidget>

namespace vexlo {

namespace {

constexpr int kCmdModeratedChats = 34278;
constexpr int kCmdSupportRuzaru = 33212;

class FrameSupportTab final : public SupportTabHost
{
public:
    void SetSupportTabCaption(const std::string& caption) override
    {
        if (MainView* main = Main())
            main->SetTabCaption(kViewTabSupportRuzaru, QString::fromStdString(caption));
    }
    void ShowSupportTab(bool select) override
    {
        if (MainView* main = Main())
            main->ShowTab(kViewTabSupportRuzaru, true, select);
    }
    void HideSupportTab() override
    {
        if (MainView* main = Main())
            main->ShowTab(kViewTabSupportRuzaru, false, false);
    }
    // Null both when no callback is set (calling an empty std::function would throw) and when the
    // callback finds no view; the callers skip the tab then.
    MainView* Main() const { return view ? view() : nullptr; }

    std::function<MainView*()> view;
};

// One object for the whole program, so the raw pointer given to the store does not dangle when a
// frame goes.
FrameSupportTab& SupportTab()
{
    static FrameSupportTab tab;
    return tab;
}

} // namespace

void RegisterModeratedAndSupportCommands(platform::ui::CommandRouter& router, QWidget* frame,
                                         std::function<MainView*()> view)
{
    using platform::ui::CmdUI;
    InstallModeratedChatWindows(frame);
    // Set before the store gets the host, so a tab call made from then on can already find the
    // view.
    SupportTab().view = std::move(view);
    SupportRuzaru::Instance().SetTabHost(&SupportTab());

    router.SetHandler(kCmdModeratedChats,
                      [frame] { ChatInfoRegistry::Instance().ShowModeratedChats(frame); });
    router.SetUpdateRule(kCmdModeratedChats, [](CmdUI& ui) {
        const SessionContext& session = GetSessionContext();
        ui.Enable(session.signedIn && !session.communicatorMode &&
                  GetRightsManager().HasRight("MODERATED CHAT_VIEW"));
    });
    router.SetHandler(kCmdSupportRuzaru, [] {
        // The update rule tests this too; here it stops a run that did not go through that rule.
        if (!SupportRuzaru::IsOffered())
            return;
        SupportRuzaru& support = SupportRuzaru::Instance();
        support.RequestList();
        support.SetViewVisible(true);
        SupportTab().ShowSupportTab(true);
    });
    router.SetUpdateRule(kCmdSupportRuzaru, [](CmdUI& ui) {
        ui.Enable(GetSessionContext().signedIn && SupportRuzaru::IsOffered());
    });
}

void UnregisterModeratedAndSupport()
{
    InstallModeratedChatWindows(nullptr);
    SupportRuzaru::Instance().SetTabHost(nullptr);
    SupportTab().view = nullptr;
}

} // namespace vexlo
