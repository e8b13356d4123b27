#include "controls/identity_panel.h"

#include "contacts/rizerod_store.h"
#include "controls/page_templates.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/session_context.h"

#include <QMouseEvent>

namespace vexlo {

namespace {

constexpr std::uint32_t kProfileCardTemplate = 35014;
constexpr std::uint32_t kIdentityStripTemplate = 35106;
constexpr std::uint32_t kEmptyDescriptionText = 35083;

struct OwnData
{
    bool found = false;
    std::string name;
    std::string job;
    std::string company;
    std::string statusText;
};

OwnData ReadOwnData()
{
    const RizerodStore& store = GetRizerodStore();
    OwnData data;
    const Rizerod* own = store.FindRizerod(store.GetMyId());
    data.name = EscapeMarkup(store.GetDisplayName(store.GetMyId()));
    if (own) {
        data.found = true;
        data.job = EscapeMarkup(own->GetProperty("job"));
        data.company = EscapeMarkup(own->GetProperty("company"));
        data.statusText = own->GetProperty("status_text");
    }
    return data;
}

// The status description on one line, its addresses as links.
std::string Description(const OwnData& data, bool insideRun, bool emptyText)
{
    std::string description = BuildLinkMarkup(data.statusText, insideRun);
    ReplacePlaceholder(description, "<LineBreak/>", " ");
    if (emptyText && data.found && description.empty())
        description = EscapeMarkup(LoadResString(kEmptyDescriptionText));
    ReplacePlaceholder(description, "{!DescFontSize}", "10");
    return description;
}

} // namespace

IdentityPanel::IdentityPanel(IdentityPanelOwner* owner, QWidget* parent)
    : Avatar(parent, false), m_owner(owner)
{
}

void IdentityPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_owner)
        m_owner->RunCommand(kIdentityPanelCommand);
    event->accept();
}

unsigned GetOperatorStatusPicture()
{
    const SessionContext& session = GetSessionContext();
    if (!session.signedIn)
        return 34523;
    switch (session.status) {
    case 3:
    case 4:
    case 5:
        return 34224;
    case 7:
        return 32780;
    case 10:
        return 34221;
    case 11:
        return 34222;
    case 12:
        return 34233;
    default:
        return 34523;
    }
}

std::string BuildOperatorProfileMarkup()
{
    const OwnData data = ReadOwnData();
    std::string profile = "<Run FontWeight='bold'>" + data.name + "</Run><LineBreak/>";
    if (!data.job.empty())
        profile += data.job + "<LineBreak/>";
    if (!data.company.empty())
        profile += data.company + "<LineBreak/>";
    const std::string description = Description(data, false, true);

    std::string page =
        FormatPageTemplate(LoadPageTemplate(kProfileCardTemplate), {GetOperatorStatusPicture()});
    ReplacePlaceholder(page, "{!BackgroundDark}", ColorToHtml(GetThemeColor(4)));
    ReplacePlaceholder(page, "{!BackgroundLight}", ColorToHtml(GetThemeColor(1)));
    ReplacePlaceholder(page, "{!BackgroundMedium}", ColorToHtml(GetThemeColor(2)));
    ReplacePlaceholder(page, "{!PictureBorder}",
                       ColorToHtml(GetPaintManagerColor(kPictureBorderColor)));
    ReplacePlaceholder(page, "{!ProfileText}", profile);
    ReplacePlaceholder(page, "{!StatusDescription}", description);
    ReplacePlaceholder(page, "{!TextColor}", ColorToHtml(GetThemeColor(5)));
    return page;
}

std::string BuildIdentityMarkup()
{
    const OwnData data = ReadOwnData();
    const std::string description = Description(data, true, false);
    std::string page =
        FormatPageTemplate(LoadPageTemplate(kIdentityStripTemplate), {GetOperatorStatusPicture()});
    ReplacePlaceholder(page, "{!BackgroundDark}", ColorToHtml(GetThemeColor(4)));
    ReplacePlaceholder(page, "{!BackgroundLight}", ColorToHtml(GetThemeColor(1)));
    ReplacePlaceholder(page, "{!BackgroundMedium}", ColorToHtml(GetThemeColor(2)));
    ReplacePlaceholder(page, "{!DisplayName}", data.name);
    ReplacePlaceholder(page, "{!StatusDescription}", description);
    ReplacePlaceholder(page, "{!TextColor}", ColorToHtml(GetThemeColor(5)));
    return page;
}

} // namespace vexlo
