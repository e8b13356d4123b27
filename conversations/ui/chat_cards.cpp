#include "conversations/ui/chat_cards.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "controls/page_templates.h"
#include "core/program_folders.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_encoding.h"
#include "server/session_context.h"
#include "visitors/visitors_manager.h"

namespace vexlo {

namespace {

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
constexpr std::uint32_t kMemberTemplates[] = {35061, 35064, 35456, 35457};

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
    kTextCrm = 35564,
    kTextJoin = 35346,
};

std::string Text(std::uint32_t id)
{
    return EscapeMarkup(LoadResString(id));
}

void ReplaceBackgrounds(std::string& page)
{
    ReplacePlaceholder(page, "{!BackgroundDark}", ColorToHtml(GetThemeColor(4)));
    ReplacePlaceholder(page, "{!BackgroundLight}", ColorToHtml(GetThemeColor(1)));
    ReplacePlaceholder(page, "{!BackgroundMedium}", ColorToHtml(GetThemeColor(2)));
}

std::string Button(std::uint32_t templateId, int picture, const std::string& tag,
                   const std::string& name)
{
    std::string fragment = FormatPageTemplate(LoadPageTemplate(templateId), {picture});
    ReplacePlaceholder(fragment, "{!ButtonTag}", EscapeMarkupAttribute(tag));
    ReplacePlaceholder(fragment, "{!ButtonName}", name);
    return fragment;
}

std::string Picture(const std::string& rizerodId)
{
    const std::string path = GetAvatarCachePath(rizerodId);
    return !rizerodId.empty() && IsPictureFile(path) ? "file://" + path
                                                     : std::to_string(kDefaultPersonPictureId);
}

struct RizerodData
{
    std::string name;
    std::string job;
    std::string company;
    std::string description;
};

RizerodData ReadRizerod(const std::string& id)
{
    RizerodData data;
    const RizerodStore& store = GetRizerodStore();
    const Rizerod* rizerod = id.empty() ? nullptr : store.FindRizerod(id);
    if (!rizerod)
        return data;
    data.name = EscapeMarkup(store.GetDisplayName(id));
    data.job = EscapeMarkup(rizerod->GetProperty("job"));
    data.company = EscapeMarkup(rizerod->GetProperty("company"));
    data.description = BuildLinkMarkup(GetRizerodStatusText(id), true);
    ReplacePlaceholder(data.description, "<LineBreak/>", " ");
    return data;
}

std::string ImageMarkup(int picture, const char* margin)
{
    return std::string("<Image Height='16' Width='16' Margin='") + margin + "' Source='" +
           std::to_string(picture) + "'/>";
}

} // namespace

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

std::string BuildRizerodCardMarkup(const std::string& rizerodId, bool privateChat, bool addPeople,
                                   bool sendFile)
{
    const RizerodData data = ReadRizerod(rizerodId);
    std::string profile = "<Run FontWeight='bold'>" + data.name + "</Run><LineBreak/>";
    if (!data.job.empty())
        profile += data.job + "<LineBreak/>";
    if (!data.company.empty())
        profile += data.company + "<LineBreak/>";
    if (!data.description.empty())
        profile += "<Run FontSize='{!DescFontSize}'>" + data.description + "</Run>";
    ReplacePlaceholder(profile, "{!DescFontSize}", "10");

    const RightsManager& rights = GetRightsManager();
    const std::string addButton =
        addPeople ? FormatPageTemplate(LoadPageTemplate(kAddPeopleTemplate), {kPictureAddPeople})
                  : std::string();
    const std::string sendButton =
        sendFile ? Button(kCardButtonTemplate, kPictureSend, "Send", Text(kTextSend))
                 : std::string();
    const std::string firstButton =
        rights.HasRight("APPLICATION_OBJ_PHONE")
            ? Button(kCardButtonTemplate, kPictureCall, "Call", Text(kTextCall) + " »")
            : Button(kCardButtonTemplate, kPictureProfile, "ViewProfile", Text(kTextProfile));
    std::string modeMenu;
    if (rights.HasRight("APPLICATION_OBJ_PRIVATE_CHAT")) {
        modeMenu = LoadPageTemplate(kChatModeTemplate);
        ReplacePlaceholder(modeMenu, "{!PrivateChat}",
                           Text(privateChat ? kTextPrivateChat : kTextBusinessChat));
    }
    std::string page =
        FormatPageTemplate(LoadPageTemplate(kContactCardTemplate), {kPictureHistory});
    ReplacePlaceholder(page, "{!AddPeopleButton}", addButton);
    ReplacePlaceholder(page, "{!SendFileButton}", sendButton);
    ReplacePlaceholder(page, "{!FirstButton}", firstButton);
    ReplacePlaceholder(page, "{!ChatModeMenu}", modeMenu);
    ReplacePlaceholder(page, "{!ProfileText}", profile);
    ReplaceBackgrounds(page);
    ReplacePlaceholder(page, "{!PictureBorder}",
                       ColorToHtml(GetPaintManagerColor(kPictureBorderColor)));
    ReplacePlaceholder(page, "{!TextColor}", ColorToHtml(GetThemeColor(5)));
    ReplacePlaceholder(page, "{!Picture}", EscapeMarkupAttribute(Picture(rizerodId)));
    return page;
}

int GetRizerodBarRightMargin(bool addPeople, bool sendFile)
{
    return (addPeople ? 241 : 195) + (sendFile ? 36 : 0);
}

std::string BuildRizerodButtonsMarkup(const std::string& rizerodId, bool privateChat,
                                      bool addPeople, bool sendFile)
{
    const RizerodData data = ReadRizerod(rizerodId);
    std::string description;
    if (!data.description.empty())
        description = "<LineBreak/><Run FontSize='10'>" + data.description + "</Run>";
    ReplacePlaceholder(description, "{!DescFontSize}", "10");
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
    std::string modeMenu;
    if (rights.HasRight("APPLICATION_OBJ_PRIVATE_CHAT")) {
        modeMenu = LoadPageTemplate(kBarChatModeTemplate);
        ReplacePlaceholder(modeMenu, "{!PrivateChat}",
                           Text(privateChat ? kTextPrivate : kTextBusiness));
    }
    std::string page = FormatPageTemplate(LoadPageTemplate(kContactBarTemplate), {kPictureHistory});
    ReplacePlaceholder(page, "{!AddPeopleButton}", addButton);
    ReplacePlaceholder(page, "{!SendFileButton}", sendButton);
    ReplacePlaceholder(page, "{!FirstButton}", firstButton);
    ReplacePlaceholder(page, "{!ChatModeMenu}", modeMenu);
    ReplaceBackgrounds(page);
    ReplacePlaceholder(page, "{!ProfileRightMargin}",
                       std::to_string(GetRizerodBarRightMargin(addPeople, sendFile)));
    ReplacePlaceholder(page, "{!DisplayName}", data.name);
    ReplacePlaceholder(page, "{!StatusDescription}", description);
    ReplacePlaceholder(page, "{!TextColor}", ColorToHtml(GetThemeColor(5)));
    return page;
}

std::string BuildVisitorCardMarkup(const std::string& visitorId)
{
    std::string profile;
    if (const ResourceRef<Visitor> visitor =
            visitorId.empty() ? ResourceRef<Visitor>()
                              : VisitorsManager::Instance().FindVisitor(visitorId, false)) {
        profile = "<Run FontWeight='bold'>" + EscapeMarkup(visitor->GetProperty("nick")) + "</Run>";
        if (!visitor->lastVisit.empty())
            profile += " (" + Text(kTextLastVisit) + ": " + EscapeMarkup(visitor->lastVisit) + ")";
        profile += "<LineBreak/>";
        const std::string title = EscapeMarkup(visitor->pageTitle);
        const std::string alias = EscapeMarkup(visitor->pageAlias);
        if (!title.empty() || !alias.empty()) {
            if (visitor->browserIconId >= 0)
                profile += ImageMarkup(visitor->browserIconId, "0,0,3,-3");
            if (!visitor->page.empty())
                profile +=
                    "<Hyperlink Tag='link:" + EscapeMarkupAttribute(UrlEncode(visitor->page)) +
                    "' Foreground='{!TextColor}'>" + title + "</Hyperlink>";
            else
                profile += title;
            if (!alias.empty())
                profile += " (" + Text(kTextPageAlias) + ": " + alias + ")";
            profile += "<LineBreak/>";
        }
        const std::string engine = EscapeMarkup(visitor->searchEngine);
        const std::string words = EscapeMarkup(visitor->searchWords);
        if (!engine.empty() || !words.empty()) {
            if (visitor->searchIconId >= 0)
                profile += ImageMarkup(visitor->searchIconId, "0,0,3,-3");
            profile += engine;
            if (!words.empty())
                profile += " (" + Text(kTextKeywords) + ": " + words + ")";
            profile += "<LineBreak/>";
        }
        const std::string country = EscapeMarkup(visitor->GetProperty("country"));
        const std::string region = EscapeMarkup(visitor->GetProperty("region"));
        const std::string city = EscapeMarkup(visitor->GetProperty("city"));
        if (!country.empty() || !region.empty() || !city.empty()) {
            if (visitor->flagIconId >= 0)
                profile += ImageMarkup(visitor->flagIconId, "0,0,3,-2");
            if (!country.empty())
                profile += country + ", ";
            if (!region.empty())
                profile += region + ", ";
            profile += city + "<LineBreak/>";
        }
        const std::string conference = EscapeMarkup(visitor->GetProperty("conference_id"));
        if (GetSessionContext().settings.GetBoolSetting("ChatWindowConferenceId") &&
            !conference.empty())
            profile += Text(kTextConferenceId) + ": " + conference + "<LineBreak/>";
    }
    const std::string stopButton =
        GetRightsManager().HasRight("APPLICATION_OBJ_KICK_VISITOR")
            ? Button(kStopButtonTemplate, kPictureStop, "StopChat", Text(kTextStopChat))
            : std::string();
    std::string crmButton;
    const SessionContext& session = GetSessionContext();
    if (session.GetAccountProperty("integration.crm.enabled") == "1") {
        // The account names its CRM: escaped like any other value shown in a page.
        const std::string name = session.GetAccountProperty("integration.crm.display_name");
        crmButton = Button(kCrmButtonTemplate, kPictureCrm, "CRM",
                           name.empty() ? Text(kTextCrm) : EscapeMarkup(name));
    }
    std::string page = FormatPageTemplate(
        LoadPageTemplate(kVisitorCardTemplate),
        {kPictureTransfer, kPictureAddPeople, kPictureProfile, kPictureResponses, kPictureHistory});
    ReplacePlaceholder(page, "{!VisitorProfile}", profile);
    ReplacePlaceholder(page, "{!StopChatButton}", stopButton);
    ReplacePlaceholder(page, "{!CRMButton}", crmButton);
    ReplaceThemeColors(page);
    return page;
}

std::string BuildVisitorHeaderMarkup(const std::string& visitorId)
{
    std::string profile;
    if (const ResourceRef<Visitor> visitor =
            visitorId.empty() ? ResourceRef<Visitor>()
                              : VisitorsManager::Instance().FindVisitor(visitorId, false)) {
        profile = "<Run FontWeight='bold'>" + EscapeMarkup(visitor->GetProperty("nick")) + "</Run>";
        const std::string country = EscapeMarkup(visitor->GetProperty("country"));
        const std::string region = EscapeMarkup(visitor->GetProperty("region"));
        const std::string city = EscapeMarkup(visitor->GetProperty("city"));
        if (!country.empty() || !region.empty() || !city.empty()) {
            profile += " (";
            if (!country.empty()) {
                if (visitor->flagIconId >= 0)
                    profile += ImageMarkup(visitor->flagIconId, "0,0,3,-4");
                profile += country + ", ";
            }
            if (!region.empty())
                profile += region + ", ";
            profile += city + ")";
        }
    }
    const std::string stopButton = GetRightsManager().HasRight("APPLICATION_OBJ_KICK_VISITOR")
                                       ? Button(kBarStopTemplate, kPictureStop, "StopChat", {})
                                       : std::string();
    const std::string crmButton =
        GetSessionContext().GetAccountProperty("integration.crm.enabled") == "1"
            ? Button(kBarCrmTemplate, kPictureCrm, "CRM", {})
            : std::string();
    std::string page = FormatPageTemplate(
        LoadPageTemplate(kVisitorBarTemplate),
        {kPictureProfile, kPictureResponses, kPictureHistory, kPictureTransfer, kPictureAddPeople});
    ReplacePlaceholder(page, "{!VisitorProfile}", profile);
    ReplacePlaceholder(page, "{!StopChatButton}", stopButton);
    ReplacePlaceholder(page, "{!CRMButton}", crmButton);
    ReplaceThemeColors(page);
    return page;
}

std::string BuildConferenceHeaderMarkup(const std::vector<std::string>& rizerodIds,
                                        const std::string& visitorId)
{
    std::string members;
    bool join = false;
    if (const ResourceRef<Visitor> visitor =
            visitorId.empty() ? ResourceRef<Visitor>()
                              : VisitorsManager::Instance().FindVisitor(visitorId, false)) {
        members = EscapeMarkup(visitor->GetProperty("nick"));
        join = visitor->invitationPending;
    }
    const RizerodStore& store = GetRizerodStore();
    for (const std::string& id : rizerodIds) {
        if (id.empty() || !store.FindRizerod(id))
            continue;
        if (!members.empty())
            members += ", ";
        members += EscapeMarkup(store.GetDisplayName(id));
    }
    const std::string menuButton =
        join ? FormatPageTemplate(LoadPageTemplate(kBarJoinTemplate), {kPictureJoin})
             : LoadPageTemplate(kBarConferenceMenuTemplate);
    std::string page = LoadPageTemplate(kConferenceBarTemplate);
    ReplacePlaceholder(page, "{!ConferenceMenuButton}", menuButton);
    ReplaceThemeColors(page);
    ReplacePlaceholder(page, "{!ConferenceMembers}", members);
    return page;
}

std::string BuildMemberItemMarkup(const std::string& id, int sizeClass)
{
    if (sizeClass < 0 || sizeClass > 3)
        sizeClass = 3;
    std::string name;
    std::string picture;
    std::string menuTag;
    MemberStatusLook look{kPictureAvailable, 6};
    const RizerodStore& store = GetRizerodStore();
    if (!id.empty() && store.FindRizerod(id)) {
        name = EscapeMarkup(store.GetDisplayName(id));
        if (sizeClass == 0)
            picture = Picture(id);
        look = GetMemberStatusLook(store.GetRizerodStatus(id));
        menuTag = "RizerodMenu:" + UrlEncode(id);
    } else if (const ResourceRef<Visitor> visitor =
                   id.empty() ? ResourceRef<Visitor>()
                              : VisitorsManager::Instance().FindVisitor(id, false)) {
        name = EscapeMarkup(visitor->GetProperty("nick"));
        picture = std::to_string(kDefaultPersonPictureId);
        menuTag = "VisitorMenu:" + UrlEncode(id);
    } else {
        return {};
    }
    std::string item =
        FormatPageTemplate(LoadPageTemplate(kMemberTemplates[sizeClass]), {look.picture});
    if (sizeClass == 0) {
        ReplacePlaceholder(item, "{!PictureBorder}",
                           ColorToHtml(GetPaintManagerColor(kPictureBorderColor)));
        ReplacePlaceholder(item, "{!Picture}", EscapeMarkupAttribute(picture));
    } else if (sizeClass == 3) {
        ReplacePlaceholder(item, "{!StatusColor}", ColorToHtml(GetThemeColor(look.colorKind)));
    }
    ReplaceBackgrounds(item);
    ReplacePlaceholder(item, "{!DisplayName}", name);
    ReplacePlaceholder(item, "{!TextColor}", ColorToHtml(GetThemeColor(5)));
    ReplacePlaceholder(item, "{!MenuTag}", EscapeMarkupAttribute(menuTag));
    return item;
}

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
    std::string page =
        LoadPageTemplate(sizeClass == 0 ? kConferenceCardTemplate : kConferenceListTemplate);
    const std::string menuButton = join ? FormatPageTemplate(LoadPageTemplate(kJoinButtonTemplate),
                                                             {kPictureJoin, Text(kTextJoin)})
                                        : LoadPageTemplate(kConferenceMenuTemplate);
    ReplacePlaceholder(page, "{!ConferenceMenuButton}", menuButton);
    ReplaceBackgrounds(page);
    ReplacePlaceholder(page, "{!ConferenceMembers}", items);
    return page;
}

std::string BuildChatHeaderMarkup(bool protocolShown, int protocolPicture,
                                  const std::string& protocolName, bool typing,
                                  const std::string& typingName, const std::string& phoneParty,
                                  bool supervised)
{
    std::string protocol;
    if (protocolShown) {
        protocol = FormatPageTemplate(LoadPageTemplate(kProtocolTemplate), {protocolPicture});
        // A network's name is data like any other: escaped, so markup in it stays text.
        ReplacePlaceholder(protocol, "{!ProtocolName}", EscapeMarkup(protocolName));
    }
    const std::string monitored =
        supervised ? FormatPageTemplate(LoadPageTemplate(kSupervisedTemplate), {kPictureSupervised})
                   : std::string();
    std::string typingNotice;
    if (typing) {
        typingNotice = FormatPageTemplate(LoadPageTemplate(kTypingTemplate), {kPictureTyping});
        ReplacePlaceholder(typingNotice, "{!DisplayName}", EscapeMarkup(typingName));
    }
    std::string phone;
    std::string hangup;
    if (!phoneParty.empty()) {
        phone = FormatPageTemplate(LoadPageTemplate(kPhoneTemplate), {kPicturePhone});
        ReplacePlaceholder(phone, "{!DisplayName}", EscapeMarkup(phoneParty));
        hangup = FormatPageTemplate(LoadPageTemplate(kHangupTemplate), {kPictureHangup});
    }
    std::string page = LoadPageTemplate(kChatHeaderTemplate);
    ReplacePlaceholder(page, "{!ProtocolSelection}", protocol);
    ReplacePlaceholder(page, "{!MonitoredChat}", monitored);
    ReplacePlaceholder(page, "{!IsTyping}", typingNotice);
    ReplacePlaceholder(page, "{!OnPhone}", phone);
    ReplacePlaceholder(page, "{!PhoneButton}", hangup);
    ReplacePlaceholder(page, "{!BackgroundVeryLight}", ColorToHtml(GetThemeColor(0)));
    ReplacePlaceholder(page, "{!BackgroundMedium}", ColorToHtml(GetThemeColor(2)));
    ReplacePlaceholder(page, "{!TextColor}", "black");
    return page;
}

} // namespace vexlo
