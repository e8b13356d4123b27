#pragma once

// The tabs of the contact window that other parts of the program fill: "Chat History"
// (page 1), "Calendar" (page 2) and "All Fields" (page 4). Each part installs a factory
// for its page id at start (SetRizerodPageFactory); a window made while none is installed
// shows an empty page on that tab. Main thread.
//
// The window calls a page only where its tab takes part:
// - every page: Initialize once when the window is first shown, with the window's contact;
//   SetRizerod whenever the window's contact is replaced (the page takes the new contact
//   without reloading its controls: the chat history drops its rows and waits for "Find").
// - "Calendar" and "All Fields": Fill when the window shows its contact again (the
//   calendar shows the contact's id; the all-fields page reloads its controls).
// - "All Fields": Fill when its tab is entered and Save (write the controls into the
//   contact) when its tab is left or the window collects its pages for a save or export.
// - every page: CommitEdits before the window reads the page (Save, IsModified), so that a
//   value still being typed is neither dropped nor closed away without the question.
// - "All Fields": IsModified makes the window ask before its contact is replaced or it
//   closes; "Calendar" and "All Fields": ClearModified after a save or the question.
// - "Calendar": the window's calendar commands (views 34414 to 34417, 34394 "New task",
//   34418 "Date Picker") go to HandleCommand and UpdateCommand; without the page they are
//   disabled.
//
// For example, the chat history tab is installed by
//     SetRizerodPageFactory(kRizerodHistoryPage, [](RizerodDlg&, QWidget* parent) {
//         return std::make_unique<MyHistoryPage>(parent);
//     });

#include "contacts/rizerod_dialogs.h"

#include <functional>
#include <memory>

class QWidget;

namespace vexlo::platform::ui {
class CmdUI;
}

namespace vexlo {

class Rizerod;
class RizerodDlg;

class RizerodPage
{
public:
    virtual ~RizerodPage() = default;
    // The page's widget, a child of the parent given to the factory.
    virtual QWidget* GetWidget() = 0;
    virtual void Initialize(RizerodDlg& owner, const Rizerod& contact)
    {
        static_cast<void>(owner);
        static_cast<void>(contact);
    }
    virtual void SetRizerod(const Rizerod& contact) { static_cast<void>(contact); }
    virtual void Fill(const Rizerod& contact) { static_cast<void>(contact); }
    virtual void Save(Rizerod& contact) { static_cast<void>(contact); }
    // What is still being typed (an open cell) becomes the page's value, changed as typed.
    virtual void CommitEdits() {}
    virtual bool IsModified() const { return false; }
    virtual void ClearModified() {}
    // True when the page ran the command.
    virtual bool HandleCommand(int id)
    {
        static_cast<void>(id);
        return false;
    }
    virtual void UpdateCommand(platform::ui::CmdUI& ui) { static_cast<void>(ui); }
};

// Makes the page of one contact window; parent is the window's tab control.
using RizerodPageFactory =
    std::function<std::unique_ptr<RizerodPage>(RizerodDlg& owner, QWidget* parent)>;
// Installs (or, with an empty factory, removes) the factory of page 1, 2 or 4; windows
// made afterwards use it.
void SetRizerodPageFactory(int pageId, RizerodPageFactory factory);
const RizerodPageFactory* GetRizerodPageFactory(int pageId);

} // namespace vexlo
