#pragma once

// The hidden-domain editor of the visitors store: the list editor on the store's hidden
// domains, with the texts of the domains; on OK the store takes the edited list (it keeps
// the stored table in step and filters the lists again). Main thread.

class QWidget;

namespace vexlo {

class VisitorsManager;

// True when the operator closed the editor with OK.
bool ManageHiddenDomains(VisitorsManager& store, QWidget* parent);

} // namespace vexlo
