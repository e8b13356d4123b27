#pragma once

// The contact context menus: their resource ids, the command ids they carry, and the
// presenter through which the window layer shows one. Main thread.

#include "platform/menu/menu.h"

#include <functional>
#include <string>

namespace vexlo {

// Menu resources.
inline constexpr platform::UINT kListRizerodMenuId = 303;
inline constexpr platform::UINT kRecentRizerodMenuId = 34958;
inline constexpr platform::UINT kChatRizerodMenuId = 34567;
inline constexpr platform::UINT kMultiRizerodMenuId = 34481;
inline constexpr platform::UINT kConferenceMenuId = 35478;
inline constexpr platform::UINT kHeadingMenuId = 237;

// Commands.
inline constexpr platform::UINT kCmdSendMessage = 32861;
inline constexpr platform::UINT kCmdSendEmail = 32896;
inline constexpr platform::UINT kCmdSendDocument = 32919;
inline constexpr platform::UINT kCmdViewProfile = 32862;
inline constexpr platform::UINT kCmdChatHistory = 32827;
inline constexpr platform::UINT kCmdCalendar = 34513;
inline constexpr platform::UINT kCmdRemove = 32863;
inline constexpr platform::UINT kCmdBlock = 34178;
inline constexpr platform::UINT kCmdAddRizerod = 32864;
inline constexpr platform::UINT kCmdAddGroup = 35117;
inline constexpr platform::UINT kCmdCreateMeta = 32882;
inline constexpr platform::UINT kCmdImportRizerods = 32866;
inline constexpr platform::UINT kCmdShowOffline = 32873;
inline constexpr platform::UINT kCmdShowGroups = 32871;
inline constexpr platform::UINT kCmdGroupByGroups = 34628;
inline constexpr platform::UINT kCmdGroupByDepartments = 34629;
inline constexpr platform::UINT kCmdGroupByCompany = 35120;
inline constexpr platform::UINT kCmdAddToRizerods = 34901;
inline constexpr platform::UINT kCmdConference = 32872;
inline constexpr platform::UINT kCmdBroadcast = 34610;
inline constexpr platform::UINT kCmdCreateGroup = 34510;
inline constexpr platform::UINT kCmdConferenceMessage = 34368;
inline constexpr platform::UINT kCmdChangeTitle = 35465;
inline constexpr platform::UINT kCmdEditName = 35476;
inline constexpr platform::UINT kCmdLeaveConference = 35477;
inline constexpr platform::UINT kCmdConferenceRemove = 34356;
inline constexpr platform::UINT kCmdEditGroup = 35121;
inline constexpr platform::UINT kCmdCollapseAll = 35122;
inline constexpr platform::UINT kCmdExpandAll = 35123;
// "Call this contact" when it is shown disabled (a blocked contact).
inline constexpr platform::UINT kCmdCallThisContact = 413;
// A link to the contact's "profile" address (no built-in menu carries it).
inline constexpr platform::UINT kCmdProfileLink = 35043;
// The call menu.
inline constexpr platform::UINT kCmdVoiceCall = 34243;
inline constexpr platform::UINT kCmdVoiceCallAlt = 35313;
inline constexpr platform::UINT kCmdFirstPhoneNumber = 40001;
inline constexpr platform::UINT kCmdAddPhoneNumber = 35029;
inline constexpr platform::UINT kCmdHangup = 32874;
// Plug-in items of the contact menus start here.
inline constexpr platform::UINT kFirstPluginMenuCommand = 61000;

// Shows a menu at the screen point over parent and returns the chosen command (0: none).
// With a contact id as pluginTarget the plug-ins' contact items are added, and a chosen one
// goes to its plug-in there (the presenter then returns 0).
using RizerodMenuPresenter = std::function<unsigned(const platform::Menu& menu, void* parent, int x,
                                                    int y, const std::string& pluginTarget)>;
void SetRizerodMenuPresenter(RizerodMenuPresenter presenter);

} // namespace vexlo
