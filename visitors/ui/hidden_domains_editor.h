#pragma once

// The hidden-domain editor of the visitors store: the list editor on the store's hidden
// domains, with the texts of the domains; on OK the store takes the edited list (it keeps
// the stored table in step and filters the lists again). Main thread.

class QWidget;

namespace vexlo {

class VisitorsManager;

// "The hidden domains could not be stored: ..."
inline constexpr unsigned kHiddenDomainsNotStoredTextId = 61508;

// True when the operator closed the editor with OK. An edit the stored table could not
// follow is told over parent.
bool ManageHiddenDomains(VisitorsManager& store, QWidget* parent);
// The hidden domains apply, but could not be stored: the error box says so over parent.
void TellHiddenDomainsNotStored(QWidget* parent);

} // namespace vexlo
