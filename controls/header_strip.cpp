/*
 * Builds the markup for a dialog's top band and keeps the band as wide as the dialog.
 * CreateHeaderStrip attaches the header to the dialog, picks the logo page or the default page
 * from the account's settings, sets it and places the band. After that an event filter on the
 * owner repositions the band at each resize, while the page itself is not chosen again. The page
 * builders only return strings, escaping the text, paths and colour they insert into the
 * templates.
 */
#include "controls/header_strip.h"

#include "controls/page_templates.h"
#include "core/program_folders.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "server/session_context.h"

#include <QEvent>

#include <algorithm>

namespace vexlo {

namespace {

constexpr std::uint32_t kHeaderTemplate = 35030;
constexpr std::uint32_t kLogoTemplate = 35307;

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    // The length test must come first: for a 3-character text and a 4-character suffix the
    // unsigned subtraction would wrap and substr would throw.
    return text.size() >= suffix.size() &&
           EqualsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace

HeaderCtrl::HeaderCtrl(QWidget* parent) : MarkupStatic(parent)
{
    setObjectName(QStringLiteral("HeaderCtrl"));
}

HeaderCtrl::~HeaderCtrl() = default;

void HeaderCtrl::SetOwner(QWidget* owner)
{
    if (m_owner == owner)
        return;
    // The filter leaves the old owner before the new one is stored, so resizes of a former owner
    // no longer reach the band.
    if (m_owner)
        m_owner->removeEventFilter(this);
    m_owner = owner;
    if (m_owner)
        m_owner->installEventFilter(this);
}

bool HeaderCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_owner && event->type() == QEvent::Resize)
        Reposition();
    // The resize is only observed here; the base class decides whether the event goes on to the
    // owner.
    return MarkupStatic::eventFilter(watched, event);
}

void HeaderCtrl::Reposition()
{
    if (!m_owner)
        return;
    const QRect client = m_owner->rect();
    // A widget's rect starts at (0,0), so an owner 400 pixels wide gives a band of 400 by 70.
    setGeometry(client.left(), client.top(), client.width(), kHeaderHeight - client.top());
    update();
}

void CreateHeaderStrip(QWidget& dialog, HeaderCtrl& header, std::string text, unsigned pictureId)
{
    // QWidget::setParent hides the widget, so setVisible has to come after it. The 2 by 2 size
    // lasts only until Reposition at the end.
    header.setParent(&dialog);
    header.setGeometry(0, 0, 2, 2);
    header.SetOwner(&dialog);
    header.setVisible(true);

    // The account's branding is chosen once, when the dialog opens.
    const SessionContext& session = GetSessionContext();
    std::string page;
    if (session.GetAccountFlag("use_custom_logo")) {
        page = BuildLogoMarkup(AccountLogoPath(session.GetAccountProperty("logo_background_file")),
                               AccountLogoPath(session.GetAccountProperty("logo_file")),
                               session.GetAccountProperty("logo_alignment"),
                               session.GetAccountProperty("logo_background_color"), false);
    } else {
        page = BuildHeaderMarkup(text, pictureId);
    }
    header.SetMarkup(page);
    header.Reposition();
}

std::string AccountLogoPath(const std::string& file)
{
    if (file.empty())
        return {};
    std::string folder = GetProgramFolder(kAccountXmlFolder);
    // The separator is added only where it is lacking: folder "/data/xml" and file "logo.png" give
    // "/data/xml/logo.png", and so does "/data/xml/".
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string path = folder + file;
    // The logo download writes only into this folder (and refuses such names): a file
    // elsewhere on the operator's disk is none of the account's to show.
    if (file == "." || file == ".." || file.find('/') != std::string::npos ||
        file.find('\0') != std::string::npos || !IsInsideFolder(path, folder)) {
        // The %s stops at the first NUL, so a name refused for holding one is logged only up to
        // it.
        Log("Logo file name refused: %s", file.c_str());
        return {};
    }
    return path;
}

std::string BuildHeaderMarkup(std::string_view text, unsigned pictureId)
{
    // The values are passed in the order picture id, then title; the title is escaped first
    // because it becomes part of the markup.
    std::string page =
        FormatPageTemplate(LoadPageTemplate(kHeaderTemplate), {pictureId, EscapeMarkup(text)});
    ReplaceThemeColors(page);
    return page;
}

std::string BuildLogoMarkup(std::string_view backgroundPath, std::string_view logoPath,
                            std::string_view alignment, std::string_view colour, bool handCursor)
{
    const std::string_view shownColour = colour.empty() ? std::string_view("#000000") : colour;
    // The comparison is exact: "Left" or an empty alignment takes the fallback word just as an
    // unknown one does.
    const std::string_view place =
        alignment == "right" || alignment == "left" ? alignment : std::string_view("ruzaru");
    // The extension, in either case, selects the element for the background: "bg.JPG" gives
    // "ImageJPG", "bg.png" gives "Image". The logo's element is "Image" whatever its extension.
    const bool jpeg =
        EndsWithNoCase(backgroundPath, ".jpg") || EndsWithNoCase(backgroundPath, ".jpeg");

    std::string page = LoadPageTemplate(kLogoTemplate);
    // Paths and colour come from the account's settings: escaped, an apostrophe in a file
    // name cannot end the attribute it stands in.
    ReplacePlaceholder(page, "{!LogoColor}", EscapeMarkupAttribute(shownColour));
    // The closing brace belongs to the token, so "{!Logo}" does not match the start of
    // "{!LogoBackground}".
    ReplacePlaceholder(page, "{!Logo}", EscapeMarkupAttribute(logoPath));
    ReplacePlaceholder(page, "{!LogoBackground}", EscapeMarkupAttribute(backgroundPath));
    ReplacePlaceholder(page, "{!Cursor}", handCursor ? "hand" : "pointer");
    ReplacePlaceholder(page, "{!MarkupLogo}", "Image");
    ReplacePlaceholder(page, "{!MarkupBackground}", jpeg ? "ImageJPG" : "Image");
    ReplacePlaceholder(page, "{!Alignment}", place);
    return page;
}

} // namespace vexlo
