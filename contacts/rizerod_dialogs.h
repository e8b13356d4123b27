#pragma once

// The contact windows as the contact store sees them. The store keeps the open windows by
// the id of the contact each shows, at most one window per id, and every way of opening
// one goes through it (RizerodStore::OpenRizerodDlg, ShowAddRizerodDialog, ...). The windows
// themselves are made by the factory the window layer installs; without one nothing opens
// and the openings answer false. Main thread.

#include "server/props.h"

#include <functional>
#include <string>

namespace vexlo {

class Rizerod;

// Page ids of a contact window.
inline constexpr int kRizerodGeneralPage = 0;
inline constexpr int kRizerodHistoryPage = 1;
inline constexpr int kRizerodCalendarPage = 2;
inline constexpr int kRizerodAllFieldsPage = 4;

// An open contact window.
class RizerodWindow
{
public:
    virtual ~RizerodWindow() = default;
    // Puts the contact into the window (asking first to save the one shown, when changed).
    // isUser: an operator of the own account; publicDataFlag: a new contact with an
    // own-network id takes the server's public values.
    virtual void LoadRizerod(const Rizerod& contact, bool isUser, bool publicDataFlag) = 0;
    // Shows the pages again from the window's contact.
    virtual void RefreshPages() = 0;
    // Makes the modeless window over parent and shows it; false when it could not.
    virtual bool CreateRizerodWindow(void* parent) = 0;
    virtual void SelectPage(int page) = 0;
    // Shows it in normal state, on top, as the foreground window.
    virtual void BringToFront() = 0;
    // The server named a new contact's id: the window's contact takes it.
    virtual void MoveRizerodId(const std::string& newId) = 0;
};

// Makes a window object (not yet shown); it deletes itself when closed and then tells the
// store (RizerodStore::UnregisterRizerodDlg). Null when it cannot be made.
using RizerodWindowFactory = std::function<RizerodWindow*()>;
void SetRizerodWindowFactory(RizerodWindowFactory factory);
const RizerodWindowFactory& GetRizerodWindowFactory();

// Whether contact windows have a page on the tab (the general page always has one); the
// window layer says so when a part installs its page. Commands that open a window on a tab
// stay disabled until then.
void SetRizerodPageAvailable(int page, bool available);
bool IsRizerodPageAvailable(int page);

} // namespace vexlo
