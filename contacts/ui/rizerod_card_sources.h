#pragma once

// What the contacts hand to the shared controls that show a contact (the controls sit below
// the contacts and never read the store): the card's cached picture and its "call:" link
// (RizerodAvatarPort, installed by the shell at start-up), the operator's own identity for
// the identity panel and the rows of the compact contact list. Main thread.

#include "controls/avatar.h"
#include "controls/identity_panel.h"
#include "controls/report_paint_manager.h"

namespace vexlo {

class RizerodAvatarPort final : public AvatarPort
{
public:
    // The contact's picture in the account's XML folder (GetAvatarCachePath).
    std::string GetPicturePath(std::string_view id) const override;
    // Asks "Do you want to call <name> (<number>)?" for the contact's mobile (else work)
    // number and calls it on the external SIP account on Yes.
    void OfferCall(const std::string& id, QWidget* parent) override;
};

RizerodAvatarPort& GetRizerodAvatarPort();

// The card's "Menu »": the conference menu for a conference entry, else the list contact
// menu; installed as the cards' menu opener by the shell at start-up.
void OpenRizerodCardMenu(QWidget* owner, const std::string& id, const QPoint& screen);

// The operator's own contact as the store holds it now.
OperatorIdentity ReadOperatorIdentity();

// The compact list's rows: the display name, the status description and the details card
// (BuildRizerodDetailsMarkup) of each contact.
LiteRowSource MakeLiteRizerodRows();

} // namespace vexlo
