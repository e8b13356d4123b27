/*
 * Fills two page templates, a card and a one-line strip, with the operator's details, status
 * picture and theme colours. Both builders take the contact from the caller but read the status
 * from the session context, so a page is a snapshot and has to be built again when either changes.
 * Name, job and company go through OneLine and the status text through Description, which return
 * finished markup. The panel class itself only turns a double click into a command for its owner.
 */
#include "controls/identity_panel.h"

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

// The status description on one line, its addresses as links.
std::string Description(const OperatorIdentity& own, bool insideRun, bool emptyText)
{
    // The result is already markup; escaping it again would show the link tags as text.
    std::string description = BuildLinkMarkup(own.statusText, insideRun);
    // Breaks become spaces, so a status of two lines, "In a meeting" and "until noon", reads "In a
    // meeting until noon".
    ReplacePlaceholder(description, "<LineBreak/>", " ");
    if (emptyText && own.known && description.empty())
        description = EscapeMarkup(LoadResString(kEmptyDescriptionText));
    ReplacePlaceholder(description, "{!DescFontSize}", "10");
    return description;
}

// A name, job or company on the line the page gives it: a line break in the name would be
// dropped from its bold run (the words run together), and one in the job would start a line
// that reads as the company.
std::string OneLine(const std::string& text)
{
    return EscapeMarkup(TextOnOneLine(text));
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
    // Accepted for other buttons and without an owner too, so the double click does not travel on
    // to the parent widget.
    event->accept();
}

unsigned GetOperatorStatusPicture()
{
    const SessionContext& session = GetSessionContext();
    // Tested before the status, so a status of 3 still in the session gives 34523, not 34224, once
    // signedIn is false.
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

std::string BuildOperatorProfileMarkup(const OperatorIdentity& own)
{
    // The name's line is written even when the name is empty, while an empty job or company adds
    // no line: a name and company without a job give two lines, not three.
    std::string profile = "<Run FontWeight='bold'>" + OneLine(own.name) + "</Run><LineBreak/>";
    if (!own.job.empty())
        profile += OneLine(own.job) + "<LineBreak/>";
    if (!own.company.empty())
        profile += OneLine(own.company) + "<LineBreak/>";
    const std::string description = Description(own, false, true);

    std::string page =
        FormatPageTemplate(LoadPageTemplate(kProfileCardTemplate), {GetOperatorStatusPicture()});
    ReplacePlaceholder(page, "{!BackgroundDark}", ColorToHtml(GetThemeColor(4)));
    ReplacePlaceholder(page, "{!BackgroundLight}", ColorToHtml(GetThemeColor(1)));
    ReplacePlaceholder(page, "{!BackgroundMedium}", ColorToHtml(GetThemeColor(2)));
    ReplacePlaceholder(page, "{!PictureBorder}",
                       ColorToHtml(GetPaintManagerColor(kPictureBorderColor)));
    // The profile goes in unescaped because its parts were escaped by OneLine and the rest is its
    // own markup.
    ReplacePlaceholder(page, "{!ProfileText}", profile);
    ReplacePlaceholder(page, "{!StatusDescription}", description);
    ReplacePlaceholder(page, "{!TextColor}", ColorToHtml(GetThemeColor(5)));
    return page;
}

std::string BuildIdentityMarkup(const OperatorIdentity& own)
{
    const std::string description = Description(own, true, false);
    std::string page =
        FormatPageTemplate(LoadPageTemplate(kIdentityStripTemplate), {GetOperatorStatusPicture()});
    ReplacePlaceholder(page, "{!BackgroundDark}", ColorToHtml(GetThemeColor(4)));
    ReplacePlaceholder(page, "{!BackgroundLight}", ColorToHtml(GetThemeColor(1)));
    ReplacePlaceholder(page, "{!BackgroundMedium}", ColorToHtml(GetThemeColor(2)));
    // Escaped on its own here, as the strip has no job or company lines to join it with.
    ReplacePlaceholder(page, "{!DisplayName}", OneLine(own.name));
    ReplacePlaceholder(page, "{!StatusDescription}", description);
    ReplacePlaceholder(page, "{!TextColor}", ColorToHtml(GetThemeColor(5)));
    return page;
}

} // namespace vexlo
