#include "controls/avatar.h"

#include "contacts/rizerod_store.h"
#include "controls/markup/markup_text.h"
#include "controls/page_templates.h"
#include "core/program_folders.h"
#include "core/text_helpers.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "controls/markup/markup_button.h"
#include "server/session_context.h"
#include "telephony/phone_manager.h"

namespace vexlo {

namespace {

Avatar::MenuOpener& MenuOpenerSlot()
{
    static Avatar::MenuOpener opener;
    return opener;
}

// The "Do you want to call ...?" question and its "Phone call" heading.
constexpr std::uint32_t kCallQuestionId = 34956;
constexpr std::uint32_t kPhoneCallHeadingId = 34136;
// Where the menu opens: left of the card's right edge and below its top, in the card's
// last drawn rectangle.
constexpr int kMenuRightInset = 59;
constexpr int kMenuTopOffset = 84;

} // namespace

Avatar::Avatar(QWidget* parent, bool handleClicks) : MarkupStatic(parent)
{
    if (!handleClicks)
        return;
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
    std::string page = m_shownPage;
    ReplacePlaceholder(page, "{!Picture}", EscapeMarkupAttribute(picture));
    SetMarkup(page);
    if (m_report)
        m_report->update();
}

void Avatar::ShowRizerodAvatar(const std::string& id, const std::string& page, bool force,
                               bool noPicture)
{
    if (!force && id == m_shownId && page == m_shownPage)
        return;
    m_shownPage = page;
    if (noPicture || id.empty()) {
        if (id.empty())
            m_shownId.clear();
        ShowPage(std::to_string(kDefaultPersonPictureId));
        return;
    }
    const std::string path = GetAvatarCachePath(id);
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
    ShowPage(IsPictureFile(path) ? "file://" + path : std::to_string(kDefaultPersonPictureId));
}

void Avatar::OnHyperlinkClick(MarkupElement& element, MarkupEventArgs& args)
{
    if (args.handled || !element.HasTag())
        return;
    const std::string tag = element.GetTag();
    if (tag == "RizerodMenu") {
        args.handled = true;
        const QRect drawn = GetLayoutRect();
        QPoint at(drawn.right() + 1 - kMenuRightInset, drawn.top() + kMenuTopOffset);
        if (m_report)
            at = m_report->mapToGlobal(at);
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
        OpenLinkTag(tag);
    }
}

bool CallRizerodTag(std::string_view tag, QWidget* parent)
{
    if (tag.find("call:") == std::string_view::npos)
        return false;
    const std::string id(tag.substr(tag.find(':') + 1));
    const RizerodStore& store = GetRizerodStore();
    std::string number = store.GetRizerodProperty(id, "mobile");
    if (number.empty())
        number = store.GetRizerodProperty(id, "workphone");
    if (number.empty())
        return true;
    const std::string who = store.GetDisplayName(id) + " (" + number + ")";
    const std::string question = FormatResString(kCallQuestionId, who);
    if (ShowMessageBox(question, MB_YESNO, parent, kPhoneCallHeadingId) == IDYES)
        GetPhoneManager().MakeCall(2, number);
    return true;
}

bool OpenLinkTag(std::string_view tag)
{
    if (!tag.starts_with("link:"))
        return false;
    std::string address = UnescapeMarkup(PercentDecodeText(tag.substr(5)));
    if (address.find("://") == std::string::npos)
        address = "http://" + address;
    OpenUrl(address);
    return true;
}

} // namespace vexlo
