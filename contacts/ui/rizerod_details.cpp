#include "contacts/ui/rizerod_details.h"

#include "contacts/rizerod_store.h"
#include "controls/page_templates.h"
#include "conversations/chat_manager.h"
#include "core/text_helpers.h"
#include "core/texts.h"

#include <QString>

namespace vexlo {

namespace {

constexpr std::uint32_t kRizerodCardTemplate = 35031;
constexpr std::uint32_t kPreviewCardTemplate = 35032;
constexpr std::uint32_t kConferenceCardTemplate = 35479;
constexpr std::uint32_t kConferencePicture = 32872;
constexpr std::uint32_t kOfflinePicture = 34523;
constexpr std::uint32_t kPrivateTextId = 34714;
constexpr std::uint32_t kTitleTextId = 34142;
constexpr std::uint32_t kConferenceTextId = 35159;

void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A text that colleagues set (a name, job, company, telephone, topic) for the card, escaped
// and on the one line the card gives it: a line break in it would start a line that reads
// as the next field.
std::string Field(std::string_view text)
{
    return EscapeMarkup(TextOnOneLine(text));
}

std::string Line(const std::string& text)
{
    return text.empty() ? std::string() : text + "<LineBreak/>";
}

// The profile lines under the name: with a description, the job (or the company when there
// is a telephone but no job), the telephone or the company, and the description; without
// one, job, company and telephone.
std::string ProfileText(const std::string& job, const std::string& company,
                        const std::string& telephone, const std::string& telephoneShown,
                        const std::string& description)
{
    std::string first;
    std::string second;
    std::string last;
    if (!description.empty()) {
        last = "<Run FontSize='{!DescFontSize}'>" + description + "</Run>";
        if (!telephone.empty()) {
            second = telephoneShown + "<LineBreak/>";
            first = (job.empty() ? company : job) + "<LineBreak/>";
        } else {
            second = Line(company);
            first = Line(job);
        }
    } else {
        last = telephoneShown;
        second = Line(company);
        first = Line(job);
    }
    std::string profile = first + second + last;
    ReplaceAll(profile, "{!DescFontSize}", "10");
    return profile;
}

std::string PersonPage(std::uint32_t templateId, std::uint32_t statusPicture,
                       const std::string& name, const std::string& profile,
                       const std::string& privateMark)
{
    std::string page = FormatPageTemplate(LoadPageTemplate(templateId), {statusPicture});
    ReplaceThemeColors(page);
    ReplacePlaceholder(page, "{!PictureBorder}",
                       ColorToHtml(GetPaintManagerColor(kPictureBorderColor)));
    ReplacePlaceholder(page, "{!DisplayName}", name);
    ReplacePlaceholder(page, "{!ProfileText}", profile);
    ReplacePlaceholder(page, "{!PrivateRizerod}", privateMark);
    ReplaceThemeColors(page);
    return page;
}

// The topic the chat manager keeps for the conference's chat group: the group the server gave
// the conference of its "conference_id" (a key, not a group), else its "chat_group_id".
std::string GetConferenceTopic(std::string_view id)
{
    return ChatManager::Instance().GetConferenceName(
        GetRizerodStore().GetRizerodChatGroupId(std::string(id)));
}

} // namespace

std::uint32_t RizerodStatusPicture(int presence)
{
    switch (presence) {
    case 3:
    case 4:
    case 5:
        return 34224;
    case 7:
        return 32780;
    case 8:
        return 35260;
    default:
        return kOfflinePicture;
    }
}

std::string BuildRizerodDetailsMarkup(std::string_view id)
{
    const RizerodStore& store = GetRizerodStore();
    if (!id.empty() && store.IsConferenceRizerod(id))
        return BuildKeyValueMarkup(id);
    std::string name;
    std::string mark;
    std::string profile;
    if (!id.empty() && store.HasRizerod(id)) {
        name = Field(store.GetDisplayName(id));
        if (store.IsPrivateRizerod(id))
            mark = LoadResString(kPrivateTextId);
        const std::string job = Field(store.GetRizerodProperty(id, "job"));
        const std::string company = Field(store.GetRizerodProperty(id, "company"));
        std::string telephone = store.GetRizerodProperty(id, "mobile");
        if (telephone.empty())
            telephone = store.GetRizerodProperty(id, "workphone");
        telephone = Field(telephone);
        std::string description = BuildLinkMarkup(GetRizerodStatusText(id), true);
        ReplaceAll(description, "<LineBreak/>", " ");
        const std::string link = "<Hyperlink Tag='call:" + EscapeMarkupAttribute(id) +
                                 "' Foreground='{!TextColor}'>" + telephone + "</Hyperlink>";
        profile = ProfileText(job, company, telephone, link, description);
    }
    return PersonPage(kRizerodCardTemplate, RizerodStatusPicture(store.GetRizerodStatus(id)), name,
                      profile, mark);
}

std::string BuildKeyValueMarkup(std::string_view id)
{
    const RizerodStore& store = GetRizerodStore();
    std::string name;
    std::string title;
    if (!id.empty() && store.HasRizerod(id)) {
        // Both are set by other users: escaped like every other inserted value.
        name = Field(store.GetRizerodProperty(id, "name"));
        title = LoadResString(kTitleTextId) + ": " + Field(GetConferenceTopic(id));
    }
    std::string page =
        FormatPageTemplate(LoadPageTemplate(kConferenceCardTemplate), {kConferencePicture});
    ReplaceThemeColors(page);
    ReplacePlaceholder(page, "{!ProfileText}", title);
    ReplacePlaceholder(page, "{!DisplayName}", name);
    ReplacePlaceholder(
        page, "{!ConferenceRizerod}",
        EscapeMarkup(
            QString::fromStdString(LoadResString(kConferenceTextId)).toLower().toStdString()));
    ReplaceThemeColors(page);
    return page;
}

std::string BuildRizerodItemMarkup(std::string_view name, std::string_view job,
                                   std::string_view company, std::string_view telephone,
                                   std::string_view status, bool isPrivate)
{
    const std::string mark = isPrivate ? LoadResString(kPrivateTextId) : std::string();
    const std::string phone = Field(telephone);
    std::string description = EscapeMarkup(status);
    ReplaceAll(description, "<LineBreak/>", " ");
    const std::string profile = ProfileText(Field(job), Field(company), phone, phone, description);
    return PersonPage(kPreviewCardTemplate, kOfflinePicture, Field(name), profile, mark);
}

} // namespace vexlo
