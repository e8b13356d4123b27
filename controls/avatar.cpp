/*
 * Fills a contact's picture into a markup page and acts on clicks in that page. A showing ends in
 * ShowPage, which works on a copy of the kept page, so ShowPictureFile can later swap the picture
 * without being given the page or id again. A click goes through OnHyperlinkClick, which chooses
 * by the element's tag and marks the event handled. The installed port and menu opener are shared
 * by all cards.
 */
#include "controls/avatar.h"

#include "controls/markup/markup_button.h"
#include "controls/markup/markup_text.h"
#include "controls/page_templates.h"
#include "core/text_helpers.h"
#include "core/url_opener.h"
#include "server/session_context.h"

namespace vexlo {

namespace {

Avatar::MenuOpener& MenuOpenerSlot()
{
    static Avatar::MenuOpener opener;
    return opener;
}

// Until the contacts install theirs: no picture is cached anywhere, nobody can be called.
class NoAvatarPort final : public AvatarPort
{
public:
    std::string GetPicturePath(std::string_view) const override { return {}; }
    void OfferCall(const std::string&, QWidget*) override {}
};

AvatarPort* g_avatarPort = nullptr; // main thread

// Where the menu opens: left of the card's right edge and below its top, in the card's
// last drawn rectangle.
constexpr int kMenuRightInset = 59;
constexpr int kMenuTopOffset = 84;

} // namespace

void SetAvatarPort(AvatarPort* port)
{
    g_avatarPort = port;
}

AvatarPort& GetAvatarPort()
{
    // Callers get a usable object even with no port installed, so they need no null check.
    static NoAvatarPort none;
    return g_avatarPort ? *g_avatarPort : none;
}

Avatar::Avatar(QWidget* parent, bool handleClicks) : MarkupStatic(parent)
{
    if (!handleClicks)
        return;
    // One handler serves both events, so a button and a hyperlink with the same tag act alike.
    const auto handler = [this](MarkupElement& sender, MarkupEventArgs& args) {
        OnHyperlinkClick(sender, args);
    };
    GetMarkupContext().AddHandler(kHyperlinkClickEvent, handler);
    GetMarkupContext().AddHandler(kButtonClickEvent, handler);
}

Avatar::~Avatar() = default;

void Avatar::SetMenuOpener(MenuOpener opener)
{
    MenuOpenerSlot() = std::move(opener);
}

void Avatar::ShowPage(const std::string& picture)
{
    // The placeholder must survive in m_shownPage, or the next picture would have nothing to
    // replace.
    std::string page = m_shownPage;
    ReplacePlaceholder(page, "{!Picture}", EscapeMarkupAttribute(picture));
    SetMarkup(page);
    if (m_report)
        m_report->update();
}

void Avatar::ShowRizerodAvatar(const std::string& id, const std::string& page, bool force,
                               bool noPicture)
{
    // noPicture is not compared, so a change of that flag alone needs force to show.
    if (!force && id == m_shownId && page == m_shownPage)
        return;
    m_shownPage = page;
    if (noPicture || id.empty()) {
        if (id.empty())
            m_shownId.clear();
        ShowPage(std::to_string(kDefaultPersonPictureId));
        return;
    }
    const std::string path = GetAvatarPort().GetPicturePath(id);
    if (path.empty()) {
        // Nowhere to keep a picture: nothing to ask for.
        m_shownId = id;
        ShowPage(std::to_string(kDefaultPersonPictureId));
        return;
    }
    // Compared before m_shownId is overwritten: showing the same contact again with a new page
    // redraws the picture but starts no second download.
    if (id != m_shownId) {
        m_shownId = id;
        ShowPictureFile(path);
        GetSessionContext().StartAvatarDownload(id, path);
    } else {
        ShowPictureFile(path);
    }
}

void Avatar::ShowPictureFile(const std::string& path)
{
    if (m_shownPage.empty() || path.empty())
        return;
    // The page gets either a file address or the default picture's id as decimal text.
    ShowPage(IsPictureFile(path) ? "file://" + path : std::to_string(kDefaultPersonPictureId));
}

void Avatar::OnHyperlinkClick(MarkupElement& element, MarkupEventArgs& args)
{
    if (args.handled || !element.HasTag())
        return;
    const std::string tag = element.GetTag();
    if (tag == "RizerodMenu") {
        args.handled = true;
        // The card is only a picture in the list: its own rectangle starts at the top left,
        // and would open the menu there, away from a card on any lower row.
        const QRect drawn = m_report && m_drawn.isValid() ? m_drawn : GetLayoutRect();
        // QRect::right() is left + width - 1, hence the + 1. A card drawn at (10, 40) and 200 wide
        // has right() 209, so the menu opens at x = 209 + 1 - 59 = 151, y = 40 + 84 = 124.
        QPoint at(drawn.right() + 1 - kMenuRightInset, drawn.top() + kMenuTopOffset);
        at = m_report ? m_report->mapToGlobal(at) : mapToGlobal(at);
        if (const MenuOpener& opener = MenuOpenerSlot(); opener && !m_shownId.empty())
            opener(m_report, m_shownId, at);
        return;
    }
    if (tag.find("call:") != std::string::npos) {
        args.handled = true;
        CallRizerodTag(tag, this);
        return;
    }
    if (tag.starts_with("link:")) {
        args.handled = true;
        OpenLinkTag(tag, this);
    }
}

bool CallRizerodTag(std::string_view tag, QWidget* parent)
{
    if (tag.find("call:") == std::string_view::npos)
        return false;
    // What follows the first colon is the contact id: "call:42" offers a call to "42".
    GetAvatarPort().OfferCall(std::string(tag.substr(tag.find(':') + 1)), parent);
    return true;
}

bool OpenLinkTag(std::string_view tag, QWidget* parent)
{
    if (!tag.starts_with("link:"))
        return false;
    // Skips the five characters of "link:", then decodes percent codes before markup entities, so
    // "link:a%2Fb" becomes "a/b".
    std::string address = UnescapeMarkup(PercentDecodeText(tag.substr(5)));
    if (address.find("://") == std::string::npos)
        address = "http://" + address;
    OpenUrlOrShowError(address, parent);
    return true;
}

} // namespace vexlo
