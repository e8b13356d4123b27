#include "controls/avatar.h"

#include "contacts/rizerod_store.h"
#include "controls/markup/markup_text.h"
#include "controls/page_templates.h"
#include "core/program_folders.h"
#include "core/text_helpers.h"
#include "core/url_opener.h"

#include <QFileInfo>

namespace vexlo {

Avatar::Avatar(QWidget* parent, bool handleLinks) : MarkupStatic(parent)
{
    if (!handleLinks)
        return;
    GetMarkupContext().AddHandler(
        kHyperlinkClickEvent, [](MarkupElement& sender, MarkupEventArgs& args) {
            if (args.handled || !sender.HasTag() || !sender.GetTag().starts_with("link:"))
                return;
            args.handled = true;
            OpenLinkTag(sender.GetTag());
        });
}

Avatar::~Avatar() = default;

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
    m_shownId = id;
    m_shownPage = page;
    const std::string path = GetProgramFolder(kAccountXmlFolder) + GetAvatarFileName(id);
    ShowPage(!noPicture && !id.empty() && IsPictureFile(path)
                 ? "file://" + path
                 : std::to_string(kDefaultPersonPictureId));
}

void Avatar::ShowPictureFile(const std::string& path)
{
    if (m_shownPage.empty() || path.empty())
        return;
    const bool exists = QFileInfo(QString::fromStdString(path)).exists();
    ShowPage(exists ? "file://" + path : std::to_string(kDefaultPersonPictureId));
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
