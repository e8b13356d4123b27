#pragma once

// The picture card of a contact: a markup control that shows a page with the contact's
// cached picture put in for "{!Picture}" ("file://" and the path when it is a picture the
// window system can read, else the default person picture). Showing a new contact asks the
// session for its picture once. When asked, it handles the clicks of its page itself:
// "link:" opens the address, "call:" offers to call the contact, the element tagged
// "RizerodMenu" opens the contact's menu. Where pictures are cached and how a contact is
// called belong to the contacts, which sit above the card: they answer through AvatarPort.
// Main thread.

#include "controls/markup_static.h"

#include <functional>
#include <string>
#include <string_view>

namespace vexlo {

// What the card asks of the contacts. The contact windows implement it and the shell
// installs it at start-up; until then every card shows the default picture and asks for
// none, and a "call:" link does nothing.
class AvatarPort
{
public:
    virtual ~AvatarPort() = default;
    // The file that keeps the contact's downloaded picture; empty for an empty id.
    virtual std::string GetPicturePath(std::string_view id) const = 0;
    // Asks whether to call the contact and places the call on Yes; nothing when the contact
    // has no number.
    virtual void OfferCall(const std::string& id, QWidget* parent) = 0;
};

// The installed port (borrowed, kept for the life of the process); null removes it.
void SetAvatarPort(AvatarPort* port);
AvatarPort& GetAvatarPort();

class Avatar : public MarkupStatic
{
    Q_OBJECT

public:
    explicit Avatar(QWidget* parent = nullptr, bool handleClicks = false);
    ~Avatar() override;

    // The list the card is drawn into (not owned), redrawn when a new picture is shown, and
    // where in it (the list's coordinates) the card was last drawn: its menu opens there.
    void SetReport(QWidget* report, const QRect& drawn = QRect())
    {
        m_report = report;
        m_drawn = drawn;
    }
    QWidget* GetReport() const { return m_report; }
    const std::string& GetShownId() const { return m_shownId; }
    const std::string& GetShownPage() const { return m_shownPage; }

    // Keeps the page and shows it with the contact's cached picture (the default picture
    // with noPicture or an empty id). The same id and page again change nothing unless
    // forced. A contact other than the one shown before has its picture asked for.
    void ShowRizerodAvatar(const std::string& id, const std::string& page, bool force,
                           bool noPicture);
    // Shows the kept page with this picture file (the default picture when the file is not
    // a readable picture); nothing when no page is kept or the path is empty.
    void ShowPictureFile(const std::string& path);
    // The click handler of the page (installed with handleClicks).
    void OnHyperlinkClick(MarkupElement& element, MarkupEventArgs& args);

    // Opens a contact's menu at a screen position: installed by the contact windows (the
    // card itself sits below them). Null removes.
    using MenuOpener =
        std::function<void(QWidget* owner, const std::string& id, const QPoint& screen)>;
    static void SetMenuOpener(MenuOpener opener);

private:
    void ShowPage(const std::string& picture);

    QWidget* m_report = nullptr;
    QRect m_drawn;
    std::string m_shownId;
    std::string m_shownPage;
};

// Acts on a clicked "link:" tag: the payload percent-decoded and unescaped, "http://" put
// in front when it has no "://", opened by the desktop. False for any other tag.
bool OpenLinkTag(std::string_view tag, QWidget* parent = nullptr);
// Acts on a clicked "call:<contact id>" tag: offers the call through the installed
// AvatarPort. False for any other tag.
bool CallRizerodTag(std::string_view tag, QWidget* parent);

} // namespace vexlo
