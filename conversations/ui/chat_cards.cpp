/*
 * Turns the stores' current data about a contact, a visitor or a conference into finished markup
 * strings, one for each card, bar or header strip of a chat window. A builder reads its data,
 * makes small fragments (profile text, buttons, menus) and puts them into one page template
 * through Fill. An action that a right or flag withholds becomes an empty fragment, so its
 * placeholder disappears from the page. Nothing is kept between calls: a string is a snapshot, and
 * the caller has to build it again when the data, rights, settings or theme change.
 */
#include "conversations/ui/chat_cards.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "controls/local_dates.h"
#include "controls/page_templates.h"
#include "core/program_folders.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/session_context.h"
#include "visitors/visitors_manager.h"

namespace vexlo {

namespace {

// Card and bar have templates of their own for the same button, so a change to one form's button
// does not reach the other.
enum : std::uint32_t {
    kContactCardTemplate = 35022,
    kAddPeopleTemplate = 35082,
    kCardButtonTemplate = 35109,
    kChatModeTemplate = 35542,
    kContactBarTemplate = 35204,
    kBarAddPeopleTemplate = 35205,
    kBarButtonTemplate = 35206,
    kBarChatModeTemplate = 35543,
    kVisitorCardTemplate = 35034,
    kStopButtonTemplate = 35544,
    kCrmButtonTemplate = 35562,
    kConferenceCardTemplate = 35060,
    kConferenceListTemplate = 35063,
    kJoinButtonTemplate = 35466,
    kConferenceMenuTemplate = 35199,
    kChatHeaderTemplate = 35146,
    kVisitorBarTemplate = 35207,
    kBarStopTemplate = 35546,
    kBarCrmTemplate = 35563,
    kConferenceBarTemplate = 35208,
    kBarJoinTemplate = 35209,
    kBarConferenceMenuTemplate = 35467,
    kProtocolTemplate = 35148,
    kTypingTemplate = 35147,
    kSupervisedTemplate = 35356,
    kHangupTemplate = 35217,
    kPhoneTemplate = 35218,
};
// Indexed directly by the size class, so the order has to follow GetConferenceSizeClass: entry 0
// is the form with pictures, entry 3 the coloured dots. A fifth class needs a new entry here and a
// new limit in BuildMemberItemMarkup.
constexpr std::uint32_t kMemberTemplates[] = {35061, 35064, 35456, 35457};

// Signed, unlike the template and text ids, because these numbers are written into the markup as
// image sources. 35564 is also a text id below; the two uses are separate, and changing one does
// not call for changing the other.
enum : int {
    kPictureHistory = 32827,
    kPictureProfile = 32826,
    kPictureResponses = 32828,
    kPictureTransfer = 32833,
    kPictureStop = 32835,
    kPictureAddPeople = 35023,
    kPictureSend = 32919,
    kPictureCall = 34283,
    kPictureJoin = 34279,
    kPictureCrm = 35564,
    kPictureSupervised = 2147,
    kPictureTyping = 2182,
    kPicturePhone = 2026,
    kPictureHangup = 2192,
    kPictureAvailable = 34224,
    kPictureAway = 32780,
    kPictureBanned = 35260,
    kPictureOffline = 34523,
};

// The chat mode has two pairs of words: the card's menu takes kTextPrivateChat or
// kTextBusinessChat, the bar's takes kTextPrivate or kTextBusiness.
enum : std::uint32_t {
    kTextSend = 262,
    kTextCall = 514,
    kTextProfile = 34711,
    kTextPrivateChat = 35107,
    kTextBusinessChat = 34921,
    kTextPrivate = 35292,
    kTextBusiness = 35293,
    kTextLastVisit = 163,
    kTextPageAlias = 69,
    kTextKeywords = 34209,
    kTextConferenceId = 35133,
    kTextStopChat = 35545,
    kTextTransfer = 32792,
    kTextCrm = 35564,
    kTextJoin = 35346,
};

// The result is already escaped markup and is joined to fragments as it stands. Escaping it a
// second time would show the entity of an ampersand instead of the character.
std::string Text(std::uint32_t id)
{
    return EscapeMarkup(LoadResString(id));
}

// An outside text (a name, a page title, a place) for the cards: escaped, and isolated so
// that a right-to-left override in it cannot turn the program's words beside it around.
// A card shows it on one line, inside a Run that cannot hold a line break.
std::string Outside(std::string_view text)
{
    // Works on a copy, since the view's text may not be changed. Each break character becomes one
    // blank, so a carriage return with a line feed leaves two.
    std::string line(text);
    for (char& c : line) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    // Escaping comes first and the isolation goes around the escaped text. Callers test the result
    // with empty() to leave out whole lines of a card, so an empty text has to stay empty here.
    return IsolateText(EscapeMarkup(line));
}

// The theme's colours as the cards' placeholders take them, read once per card.
struct Theme
{
    // The numbers are colour kinds of GetThemeColor. The strings are members because Fill refers
    // to them while it works, so a Theme must live at least until Fill returns.
    std::string dark = ColorToHtml(GetThemeColor(4));
    std::string light = ColorToHtml(GetThemeColor(1));
    std::string medium = ColorToHtml(GetThemeColor(2));
    std::string veryLight = ColorToHtml(GetThemeColor(0));
    std::string text = ColorToHtml(GetThemeColor(5));
    std::string pictureBorder = ColorToHtml(GetPaintManagerColor(kPictureBorderColor));
};

// Fills a template in one scan: its own values first, then the theme's colours. Every
// fragment is filled whole before it goes into a page, so no value is ever searched for
// placeholders again.
std::string Fill(std::string_view text, std::initializer_list<TemplateValue> own,
                 const Theme& theme, std::string_view textColor = {})
{
    std::vector<TemplateValue> values(own);
    values.push_back({"{!BackgroundDark}", theme.dark});
    values.push_back({"{!BackgroundLight}", theme.light});
    values.push_back({"{!BackgroundMedium}", theme.medium});
    values.push_back({"{!BackgroundVeryLight}", theme.veryLight});
    // An empty textColor means the theme's own text colour; the chat header passes black instead.
    values.push_back(
        {"{!TextColor}", textColor.empty() ? std::string_view(theme.text) : textColor});
    values.push_back({"{!PictureBorder}", theme.pictureBorder});
    values.push_back({"{!DescFontSize}", "10"});
    return FillTemplate(text, values);
}

// The tag is escaped here, but the name goes in as given, so callers pass markup that is already
// escaped: the result of Text or Outside, or nothing for a bar button without a label. The tag is
// the word that tells the buttons apart, such as Send or StopChat.
std::string Button(std::uint32_t templateId, int picture, const std::string& tag,
                   const std::string& name)
{
    const std::string escapedTag = EscapeMarkupAttribute(tag);
    return FillTemplate(FormatPageTemplate(LoadPageTemplate(templateId), {picture}),
                        {{"{!ButtonTag}", escapedTag}, {"{!ButtonName}", name}});
}

// Gives an image source in one of two forms: a file address when the contact's cached avatar is a
// picture file, otherwise the number of the default person picture. The path is not escaped here,
// so whoever puts it into an attribute must do that.
std::string Picture(const std::string& rizerodId)
{
    const std::string path = GetAvatarCachePath(rizerodId);
    return !rizerodId.empty() && IsPictureFile(path) ? "file://" + path
                                                     : std::to_string(kDefaultPersonPictureId);
}

// The fields are ready for a page, escaped and isolated, and must not go through Outside again.
// All four are empty when the contact is not known.
struct RizerodData
{
    std::string name;
    std::string job;
    std::string company;
    std::string description; // markup: "{!DescFontSize}" and "{!TextColor}" left to fill
};

// An empty or unknown id is no error: the builders then draw their page with an empty name and
// leave out the lines for job, company and description.
RizerodData ReadRizerod(const std::string& id)
{
    RizerodData data;
    const RizerodStore& store = GetRizerodStore();
    const Rizerod* rizerod = id.empty() ? nullptr : store.FindRizerod(id);
    if (!rizerod)
        return data;
    data.name = Outside(store.GetDisplayName(id));
    data.job = Outside(rizerod->GetProperty("job"));
    data.company = Outside(rizerod->GetProperty("company"));
    // One line in the card: the escaped text's line breaks become blanks.
    std::string description = BuildLinkMarkup(GetRizerodStatusText(id), true);
    ReplacePlaceholder(description, "<LineBreak/>", " ");
    // Only isolated, not passed through Outside: BuildLinkMarkup has already produced markup, and
    // escaping it again would show the links as raw tags.
    data.description = IsolateText(description);
    return data;
}

// The margin is written into the attribute without escaping, so it has to be a fixed text of the
// program, never data.
std::string ImageMarkup(int picture, const char* margin)
{
    return std::string("<Image Height='16' Width='16' Margin='") + margin + "' Source='" +
           std::to_string(picture) + "'/>";
}

// Stop Chat and Transfer are for the operator who serves the visitor. A chat this operator
// only supervises is the colleague's to end or hand over: its card and bar offer neither, and
// both come back once the chat is no longer only supervised (the card is built anew on every
// change of the visitor). A visitor the store does not hold keeps them: the actions say why
// nothing was sent.
bool OffersChatActions(const std::string& visitorId)
{
    const ResourceRef<Visitor> visitor =
        visitorId.empty() ? ResourceRef<Visitor>()
                          : VisitorsManager::Instance().FindVisitor(visitorId, false);
    return !visitor || !visitor->monitoring;
}

// Without the private chat right the result is empty and the page shows no mode menu at all,
// whichever mode the chat is in. The caller picks the word for the current mode.
std::string ModeMenu(std::uint32_t templateId, std::uint32_t textId, const Theme& theme)
{
    if (!GetRightsManager().HasRight("APPLICATION_OBJ_PRIVATE_CHAT"))
        return {};
    return Fill(LoadPageTemplate(templateId), {{"{!PrivateChat}", Text(textId)}}, theme);
}

} // namespace

// The second number is a colour kind for GetThemeColor. Banned and offline share kind 8 and differ
// only in the picture, so they look alike in a large conference, where members are drawn as dots
// of colour. A status not listed here falls to offline.
MemberStatusLook GetMemberStatusLook(int status)
{
    switch (status) {
    case 3:
    case 4:
    case 5:
    // Free for chat and free for call are online states: shown as available, not offline.
    case 10:
    case 11:
        return {kPictureAvailable, 6};
    case 7:
        return {kPictureAway, 7};
    case 8:
        return {kPictureBanned, 8};
    default:
        return {kPictureOffline, 8};
    }
}

// The limits are tested from the largest down, and turning the order round would give class 1 to
// any count above 3. 3 members give 0, 4 and 15 give 1, 16 and 30 give 2, 31 gives 3.
int GetConferenceSizeClass(int members)
{
    if (members > 30)
        return 3;
    if (members > 15)
        return 2;
    if (members > 3)
        return 1;
    return 0;
}

// Builds the large card of a contact: the profile text first, then the optional buttons, then the
// page around them. The flags only decide which buttons appear; the phone right decides what the
// first button is.
std::string BuildRizerodCardMarkup(const std::string& rizerodId, bool privateChat, bool addPeople,
                                   bool sendFile)
{
    const Theme theme;
    const RizerodData data = ReadRizerod(rizerodId);
    std::string profile = "<Run FontWeight='bold'>" + data.name + "</Run><LineBreak/>";
    if (!data.job.empty())
        profile += data.job + "<LineBreak/>";
    if (!data.company.empty())
        profile += data.company + "<LineBreak/>";
    if (!data.description.empty())
        profile += "<Run FontSize='{!DescFontSize}'>" + data.description + "</Run>";
    // Filled now because the description brings in placeholders for its font size and text colour.
    // The page's own scan does not look inside values it inserts, so they would otherwise stay
    // visible in the card.
    profile = Fill(profile, {}, theme);

    const RightsManager& rights = GetRightsManager();
    const std::string addButton =
        addPeople ? FormatPageTemplate(LoadPageTemplate(kAddPeopleTemplate), {kPictureAddPeople})
                  : std::string();
    const std::string sendButton =
        sendFile ? Button(kCardButtonTemplate, kPictureSend, "Send", Text(kTextSend))
                 : std::string();
    // The first button's place is never empty: an operator with the phone right gets Call, anyone
    // else gets the profile.
    const std::string firstButton =
        rights.HasRight("APPLICATION_OBJ_PHONE")
            ? Button(kCardButtonTemplate, kPictureCall, "Call", Text(kTextCall) + " »")
            : Button(kCardButtonTemplate, kPictureProfile, "ViewProfile", Text(kTextProfile));
    const std::string modeMenu =
        ModeMenu(kChatModeTemplate, privateChat ? kTextPrivateChat : kTextBusinessChat, theme);
    const std::string picture = EscapeMarkupAttribute(Picture(rizerodId));
    // The picture numbers go into the bare template before any data does, so a name or description
    // is never read as part of a format.
    return Fill(FormatPageTemplate(LoadPageTemplate(kContactCardTemplate), {kPictureHistory}),
                {{"{!AddPeopleButton}", addButton},
                 {"{!SendFileButton}", sendButton},
                 {"{!FirstButton}", firstButton},
                 {"{!ChatModeMenu}", modeMenu},
                 {"{!ProfileText}", profile},
                 {"{!Picture}", picture}},
                theme);
}

// The margins follow the buttons that are shown: 195 with neither optional button, 241 with add
// people, 231 with send file, 277 with both. If the width of a button in the bar templates
// changes, these numbers have to change too, or the name runs under the buttons or stops short of
// them.
int GetRizerodBarRightMargin(bool addPeople, bool sendFile)
{
    return (addPeople ? 241 : 195) + (sendFile ? 36 : 0);
}

// The bar form of the contact card: the same data, rights and button tags, but buttons without
// labels, no job or company, and no picture of the contact.
std::string BuildRizerodButtonsMarkup(const std::string& rizerodId, bool privateChat,
                                      bool addPeople, bool sendFile)
{
    const Theme theme;
    const RizerodData data = ReadRizerod(rizerodId);
    std::string description;
    // The line break belongs to the description, so a contact without one gets no empty second
    // line under the name.
    if (!data.description.empty())
        description =
            Fill("<LineBreak/><Run FontSize='10'>" + data.description + "</Run>", {}, theme);
    const RightsManager& rights = GetRightsManager();
    const std::string addButton =
        addPeople ? FormatPageTemplate(LoadPageTemplate(kBarAddPeopleTemplate), {kPictureAddPeople})
                  : std::string();
    const std::string sendButton =
        sendFile ? Button(kBarButtonTemplate, kPictureSend, "Send", {}) : std::string();
    const std::string firstButton =
        rights.HasRight("APPLICATION_OBJ_PHONE")
            ? Button(kBarButtonTemplate, kPictureCall, "Call", {})
            : Button(kBarButtonTemplate, kPictureProfile, "ViewProfile", {});
    const std::string modeMenu =
        ModeMenu(kBarChatModeTemplate, privateChat ? kTextPrivate : kTextBusiness, theme);
    // Must be given the same two flags as the buttons above, since the margin keeps their room
    // free.
    const std::string margin = std::to_string(GetRizerodBarRightMargin(addPeople, sendFile));
    return Fill(FormatPageTemplate(LoadPageTemplate(kContactBarTemplate), {kPictureHistory}),
                {{"{!AddPeopleButton}", addButton},
                 {"{!SendFileButton}", sendButton},
                 {"{!FirstButton}", firstButton},
                 {"{!ChatModeMenu}", modeMenu},
                 {"{!ProfileRightMargin}", margin},
                 {"{!DisplayName}", data.name},
                 {"{!StatusDescription}", description}},
                theme);
}

// Lists what is known of a visitor, a line for each subject, and leaves out a line when all its
// parts are empty. A visitor who is not found gives an empty profile, yet the page is still built
// with its buttons.
std::string BuildVisitorCardMarkup(const std::string& visitorId)
{
    const Theme theme;
    std::string profile;
    if (const ResourceRef<Visitor> visitor =
            visitorId.empty() ? ResourceRef<Visitor>()
                              : VisitorsManager::Instance().FindVisitor(visitorId, false)) {
        profile = "<Run FontWeight='bold'>" + Outside(visitor->GetProperty("nick")) + "</Run>";
        if (!visitor->lastVisit.empty())
            profile += " (" + Text(kTextLastVisit) + ": " +
                       EscapeMarkup(LocalDateTimeText(visitor->lastVisit).toStdString()) + ")";
        profile += "<LineBreak/>";
        const std::string title = Outside(visitor->pageTitle);
        const std::string alias = Outside(visitor->pageAlias);
        if (!title.empty() || !alias.empty()) {
            // A negative icon id means there is no icon; 0 counts as a valid one. The search and
            // flag icons below follow the same rule.
            if (visitor->browserIconId >= 0)
                profile += ImageMarkup(visitor->browserIconId, "0,0,3,-3");
            // The title becomes a link only when the page's address is known. The link needs the
            // theme's text colour written in here, because this profile goes into the page as a
            // value and is not scanned for placeholders.
            if (!visitor->page.empty())
                profile += "<Hyperlink Tag='" + BuildLinkTagAttribute(visitor->page) +
                           "' Foreground='" + theme.text + "'>" + title + "</Hyperlink>";
            else
                profile += title;
            if (!alias.empty())
                profile += " (" + Text(kTextPageAlias) + ": " + alias + ")";
            profile += "<LineBreak/>";
        }
        const std::string engine = Outside(visitor->searchEngine);
        const std::string words = Outside(visitor->searchWords);
        if (!engine.empty() || !words.empty()) {
            if (visitor->searchIconId >= 0)
                profile += ImageMarkup(visitor->searchIconId, "0,0,3,-3");
            profile += engine;
            if (!words.empty())
                profile += " (" + Text(kTextKeywords) + ": " + words + ")";
            profile += "<LineBreak/>";
        }
        const std::string country = Outside(visitor->GetProperty("country"));
        const std::string region = Outside(visitor->GetProperty("region"));
        const std::string city = Outside(visitor->GetProperty("city"));
        if (!country.empty() || !region.empty() || !city.empty()) {
            if (visitor->flagIconId >= 0)
                profile += ImageMarkup(visitor->flagIconId, "0,0,3,-2");
            if (!country.empty())
                profile += country + ", ";
            if (!region.empty())
                profile += region + ", ";
            profile += city + "<LineBreak/>";
        }
        const std::string conference = Outside(visitor->GetProperty("conference_id"));
        // The conference id needs both the operator's setting and a value; either one missing
        // leaves the line out.
        if (GetSessionContext().settings.GetBoolSetting("ChatWindowConferenceId") &&
            !conference.empty())
            profile += Text(kTextConferenceId) + ": " + conference + "<LineBreak/>";
    }
    const bool chatActions = OffersChatActions(visitorId);
    // Stop Chat needs two things, a chat that is not merely supervised and the right to remove a
    // visitor. Transfer below needs only the first.
    const std::string stopButton =
        chatActions && GetRightsManager().HasRight("APPLICATION_OBJ_KICK_VISITOR")
            ? Button(kStopButtonTemplate, kPictureStop, "StopChat", Text(kTextStopChat))
            : std::string();
    // The card's Transfer has the look of its Stop Chat, above which it stands.
    const std::string transferButton =
        chatActions ? Button(kStopButtonTemplate, kPictureTransfer, "Transfer", Text(kTextTransfer))
                    : std::string();
    std::string crmButton;
    const SessionContext& session = GetSessionContext();
    // Only the exact value 1 turns the button on. When the account gives no display name, the
    // program's own text labels it.
    if (session.GetAccountProperty("integration.crm.enabled") == "1") {
        // The account names its CRM: escaped like any other value shown in a page.
        const std::string name = session.GetAccountProperty("integration.crm.display_name");
        crmButton = Button(kCrmButtonTemplate, kPictureCrm, "CRM",
                           name.empty() ? Text(kTextCrm) : Outside(name));
    }
    // The pictures are matched to the template by their order, and this order is the card
    // template's own. The visitor bar takes the same four pictures with add people last, so the
    // lists cannot be swapped.
    return Fill(FormatPageTemplate(
                    LoadPageTemplate(kVisitorCardTemplate),
                    {kPictureAddPeople, kPictureProfile, kPictureResponses, kPictureHistory}),
                {{"{!VisitorProfile}", profile},
                 {"{!TransferButton}", transferButton},
                 {"{!StopChatButton}", stopButton},
                 {"{!CRMButton}", crmButton}},
                theme);
}

// The bar form of the visitor card: only the nickname and, in brackets after it, the place. Last
// visit, page, search and conference id are left to the card.
std::string BuildVisitorHeaderMarkup(const std::string& visitorId)
{
    const Theme theme;
    std::string profile;
    if (const ResourceRef<Visitor> visitor =
            visitorId.empty() ? ResourceRef<Visitor>()
                              : VisitorsManager::Instance().FindVisitor(visitorId, false)) {
        profile = "<Run FontWeight='bold'>" + Outside(visitor->GetProperty("nick")) + "</Run>";
        const std::string country = Outside(visitor->GetProperty("country"));
        const std::string region = Outside(visitor->GetProperty("region"));
        const std::string city = Outside(visitor->GetProperty("city"));
        if (!country.empty() || !region.empty() || !city.empty()) {
            profile += " (";
            if (!country.empty()) {
                // The flag stands with the country here. With only a city known, the card still
                // shows a flag and the bar does not.
                if (visitor->flagIconId >= 0)
                    profile += ImageMarkup(visitor->flagIconId, "0,0,3,-4");
                profile += country + ", ";
            }
            if (!region.empty())
                profile += region + ", ";
            profile += city + ")";
        }
    }
    const bool chatActions = OffersChatActions(visitorId);
    const std::string stopButton =
        chatActions && GetRightsManager().HasRight("APPLICATION_OBJ_KICK_VISITOR")
            ? Button(kBarStopTemplate, kPictureStop, "StopChat", {})
            : std::string();
    // The bar's Transfer opens the group of the chat's own actions, set apart from the
    // buttons before it.
    const std::string transferButton =
        chatActions ? "<Button Tag='Transfer' Width='36' Height='32' Margin='10,0,0,0' "
                      "Cursor='Hand'><Image Width='24' Height='24' Source='" +
                          std::to_string(kPictureTransfer) + "'/></Button>"
                    : std::string();
    const std::string crmButton =
        GetSessionContext().GetAccountProperty("integration.crm.enabled") == "1"
            ? Button(kBarCrmTemplate, kPictureCrm, "CRM", {})
            : std::string();
    return Fill(FormatPageTemplate(
                    LoadPageTemplate(kVisitorBarTemplate),
                    {kPictureProfile, kPictureResponses, kPictureHistory, kPictureAddPeople}),
                {{"{!VisitorProfile}", profile},
                 {"{!TransferButton}", transferButton},
                 {"{!StopChatButton}", stopButton},
                 {"{!CRMButton}", crmButton}},
                theme);
}

// Joins the names into one line, the visitor first and then the contacts in the order given. Empty
// and unknown ids are passed over.
std::string BuildConferenceHeaderMarkup(const std::vector<std::string>& rizerodIds,
                                        const std::string& visitorId)
{
    const Theme theme;
    std::string members;
    bool join = false;
    if (const ResourceRef<Visitor> visitor =
            visitorId.empty() ? ResourceRef<Visitor>()
                              : VisitorsManager::Instance().FindVisitor(visitorId, false)) {
        members = Outside(visitor->GetProperty("nick"));
        join = visitor->invitationPending;
    }
    const RizerodStore& store = GetRizerodStore();
    for (const std::string& id : rizerodIds) {
        if (id.empty() || !store.FindRizerod(id))
            continue;
        // The separator depends on what has been written, not on the position in the list, so
        // skipped ids leave no stray comma: visitor Ann with Bob, an unknown id and Eve gives Ann,
        // Bob, Eve.
        if (!members.empty())
            members += ", ";
        members += Outside(store.GetDisplayName(id));
    }
    // A pending invitation puts the join button in the place of the conference menu; the two are
    // never shown together.
    const std::string menuButton =
        join ? FormatPageTemplate(LoadPageTemplate(kBarJoinTemplate), {kPictureJoin})
             : LoadPageTemplate(kBarConferenceMenuTemplate);
    return Fill(LoadPageTemplate(kConferenceBarTemplate),
                {{"{!ConferenceMenuButton}", menuButton}, {"{!ConferenceMembers}", members}},
                theme);
}

std::string BuildMemberItemMarkup(const std::string& id, int sizeClass)
{
    // Keeps the index into kMemberTemplates within its four entries. A class out of range, below 0
    // as well as above 3, is drawn in the most compact form.
    if (sizeClass < 0 || sizeClass > 3)
        sizeClass = 3;
    std::string name;
    std::string picture;
    std::string menuTag;
    // This starting look is the one visitors keep, as their branch below does not set it: they are
    // drawn as available. A contact's own status replaces it.
    MemberStatusLook look{kPictureAvailable, 6};
    const RizerodStore& store = GetRizerodStore();
    if (!id.empty() && store.FindRizerod(id)) {
        name = Outside(store.GetDisplayName(id));
        // The avatar is looked up only for the form that shows it, which spares larger conferences
        // a file check for each contact.
        if (sizeClass == 0)
            picture = Picture(id);
        look = GetMemberStatusLook(store.GetRizerodStatus(id));
        // The prefix in the tag tells a contact's menu from a visitor's, so the id that follows is
        // understood as the right kind.
        menuTag = BuildTagAttribute("RizerodMenu:", id);
    } else if (const ResourceRef<Visitor> visitor =
                   id.empty() ? ResourceRef<Visitor>()
                              : VisitorsManager::Instance().FindVisitor(id, false)) {
        name = Outside(visitor->GetProperty("nick"));
        picture = std::to_string(kDefaultPersonPictureId);
        menuTag = BuildTagAttribute("VisitorMenu:", id);
    } else {
        return {};
    }
    const Theme theme;
    const std::string escapedPicture = EscapeMarkupAttribute(picture);
    const std::string statusColor = ColorToHtml(GetThemeColor(look.colorKind));
    // Only the smallest size shows the picture, only the largest the status colour.
    return Fill(FormatPageTemplate(LoadPageTemplate(kMemberTemplates[sizeClass]), {look.picture}),
                {{"{!Picture}", escapedPicture},
                 {"{!StatusColor}", statusColor},
                 {"{!DisplayName}", name},
                 {"{!MenuTag}", menuTag}},
                theme);
}

// One size class is chosen for the whole conference and given to each member, so all are drawn
// alike. A visitor with three contacts makes 4, class 1; without the visitor the same contacts
// make 3, class 0, with pictures.
std::string BuildConferenceCardMarkup(const std::string& visitorId,
                                      const std::vector<std::string>& rizerodIds)
{
    const int members = static_cast<int>(rizerodIds.size()) + (visitorId.empty() ? 0 : 1);
    const int sizeClass = GetConferenceSizeClass(members);
    std::string items;
    if (!visitorId.empty())
        items += BuildMemberItemMarkup(visitorId, sizeClass);
    for (const std::string& id : rizerodIds) {
        if (!id.empty())
            items += BuildMemberItemMarkup(id, sizeClass);
    }
    bool join = false;
    if (!visitorId.empty()) {
        if (const ResourceRef<Visitor> visitor =
                VisitorsManager::Instance().FindVisitor(visitorId, false))
            join = visitor->invitationPending;
    }
    // The card's join button takes a label besides its picture, where the bar's takes the picture
    // alone.
    const std::string menuButton = join ? FormatPageTemplate(LoadPageTemplate(kJoinButtonTemplate),
                                                             {kPictureJoin, Text(kTextJoin)})
                                        : LoadPageTemplate(kConferenceMenuTemplate);
    // Class 0 has a page of its own, and the three compact classes share the list page. The
    // temporary Theme lives to the end of the full expression, so it lasts through the call to
    // Fill.
    return Fill(
        LoadPageTemplate(sizeClass == 0 ? kConferenceCardTemplate : kConferenceListTemplate),
        {{"{!ConferenceMenuButton}", menuButton}, {"{!ConferenceMembers}", items}}, Theme());
}

// Builds the strip from four independent parts, each an empty string when its condition does not
// hold, so any mix of them can appear together.
std::string BuildChatHeaderMarkup(bool protocolShown, int protocolPicture,
                                  const std::string& protocolName, bool typing,
                                  const std::string& typingName, const std::string& phoneParty,
                                  bool supervised)
{
    // The header strip's texts are black on its light face, whatever the theme's text.
    const Theme theme;
    // Passed to each Fill below and not just to the last one, because a finished fragment is not
    // scanned again when the page takes it in.
    constexpr std::string_view black = "black";
    std::string protocol;
    if (protocolShown) {
        // A network's name is data like any other: escaped, so markup in it stays text.
        const std::string name = Outside(protocolName);
        protocol = Fill(FormatPageTemplate(LoadPageTemplate(kProtocolTemplate), {protocolPicture}),
                        {{"{!ProtocolName}", name}}, theme, black);
    }
    const std::string monitored =
        supervised
            ? Fill(FormatPageTemplate(LoadPageTemplate(kSupervisedTemplate), {kPictureSupervised}),
                   {}, theme, black)
            : std::string();
    std::string typingNotice;
    if (typing) {
        const std::string name = Outside(typingName);
        typingNotice = Fill(FormatPageTemplate(LoadPageTemplate(kTypingTemplate), {kPictureTyping}),
                            {{"{!DisplayName}", name}}, theme, black);
    }
    std::string phone;
    std::string hangup;
    // A party's name stands for a call: with one, both the telephone notice and the hang-up button
    // appear; with an empty one, neither does.
    if (!phoneParty.empty()) {
        const std::string name = Outside(phoneParty);
        phone = Fill(FormatPageTemplate(LoadPageTemplate(kPhoneTemplate), {kPicturePhone}),
                     {{"{!DisplayName}", name}}, theme, black);
        hangup = Fill(FormatPageTemplate(LoadPageTemplate(kHangupTemplate), {kPictureHangup}), {},
                      theme, black);
    }
    return Fill(LoadPageTemplate(kChatHeaderTemplate),
                {{"{!ProtocolSelection}", protocol},
                 {"{!MonitoredChat}", monitored},
                 {"{!IsTyping}", typingNotice},
                 {"{!OnPhone}", phone},
                 {"{!PhoneButton}", hangup}},
                theme, black);
}

} // namespace vexlo
