#pragma once

// The contact import as the rest of the program reaches it: the one import window (opened
// by the contacts' window part, which installs its opener), the contacts a source offers
// into it, and the creation of the chosen contacts on the server with one outcome line
// each. Main thread.

#include "server/props.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vexlo {

// The source id of the messenger's contact files; their numbers belong to the network
// property "VEXLO".
inline constexpr char kImportFileSource[] = "VEXLO(file)";

// The import window as sources see it.
class ImportRizerodsWindow
{
public:
    virtual ~ImportRizerodsWindow() = default;
    // Offers one found contact (properties under dictionary keys) in "Imported contacts";
    // false, nothing added, without a source or once the window is closing.
    virtual bool AddImportedRizerod(const Props& properties, const std::string& source) = 0;
    // A contact the source offered was left out (its address is too long to be one): the
    // window tells the operator, once per import however many were left out.
    virtual void TellRizerodLeftOut(const std::string& source) = 0;
    // Closes the window without creating anything (sign-out, tests).
    virtual void CloseWindow() = 0;
};

// Opens the one import window, or raises the open one, with a preselected source and group
// (either may be empty); the window, or null when it cannot be shown.
using ImportWindowOpener = std::function<ImportRizerodsWindow*(
    const std::string& source, const std::string& group, void* parent)>;
void SetImportWindowOpener(ImportWindowOpener opener);

// Opens (or raises) the import window; null when none can be shown (logged).
ImportRizerodsWindow* OpenImportRizerodsDlg(const std::string& source,
                                            const std::string& group = {}, void* parent = nullptr);
// The open import window; null when none is open.
ImportRizerodsWindow* FindImportRizerodsDlg();
// The window registers itself when it opens and withdraws (null) when it goes.
void SetOpenImportWindow(ImportRizerodsWindow* window);
// Closes the open window, if any.
void CloseImportRizerodsDlgs();

// One line of the outcome.
struct ReportItem
{
    std::string name;
    std::string networkId;
    bool success = false;
    std::string message;
    // The creation went out but its answer had not come when the report was made.
    bool waiting = false;

    bool operator==(const ReportItem&) const = default;
};

// The chosen contacts of an import and how to create them.
struct ImportRequest
{
    // The chosen contacts' properties, under dictionary keys, in row order.
    std::vector<Props> rizerods;
    // The network property of the contacts' ids (the source, "VEXLO" for the files).
    std::string network;
    // Given to every contact when not empty.
    std::string group;
    bool shared = false;
};

// Creates the chosen contacts as one bulk addition (the lists are refilled once, when the
// last creation has ended): a contact without an id on the network is passed over without
// a line; one whose id a listed contact has already gets a "Failed" line ("Rizerod already
// exists as %1."); one whose id an earlier chosen contact of the same import is created
// with gets a "Failed" line naming that contact and is not created; one that stands for a
// "temporary" entry replaces it (its chats move to the new contact once the server named
// it); one whose creation could not be sent (no link) gets a "Failed" line saying so. Every
// other line reads as its creation's reply says. done gets the lines in row order once
// every creation has ended (at once when none was sent); not called for an empty request.
// A creation the server leaves unanswered while the link stays up does not hold the import
// for ever: once kImportAnswerWait has passed since the import's last answer (or since it
// was sent), done gets the lines as they are, those still waiting marked so, and the lists
// are refilled. A late answer is then taken by the contact store as any answer (the contact
// is listed), and done is not called again.
void CreateImportedRizerods(const ImportRequest& request,
                            std::function<void(std::vector<ReportItem>)> done);

// The imports of a session end with it (a sign-out, another operator's sign-in, the close of
// the program): those still waiting for answers end at once without a report, and free the
// lists. An answer that still comes is taken by the contact store as any answer. Nor is a
// report shown to an operator other than the one who started the import.
void EndWaitingImports();

// How long an import waits for its next answer before it reports what it has.
inline constexpr std::chrono::seconds kImportAnswerWait{120};
using ImportClock = std::function<std::chrono::steady_clock::time_point()>;
// The clock the wait is counted by; null restores the steady clock.
void SetImportClock(ImportClock clock);
// Ends the wait of every import that heard nothing for kImportAnswerWait (the imports'
// timer calls it while one waits).
void EndOverdueImports();

// The name a contact is listed under: its "name", else its "nick".
std::string GetImportedName(const Props& properties);

} // namespace vexlo
