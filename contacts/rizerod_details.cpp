/*
 * Turns one contact of the store into the markup of its card. The contact's fields are read and
 * escaped one by one, joined into a profile of up to three lines, and then put into a fixed page
 * template by replacing placeholders. Escaping comes before joining, because the joined profile
 * holds tags that must stay intact.
 */
#include "contacts/rizerod_details.h"

#include "contacts/rizerod_store.h"
#include "core/text_helpers.h"

namespace vexlo {

namespace {

// Works from left to right and resumes behind the inserted text, so a replacement that contains
// the searched text is not expanded again: "a" to "aa" in "aba" gives "aabaa". The searched text
// must not be empty, or the loop would not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::string BuildRizerodDetailsMarkup(std::string_view id)
{
    const RizerodStore& store = GetRizerodStore();
    std::string name;
    std::string profile;
    if (!id.empty() && store.HasRizerod(id)) {
        name = EscapeMarkup(store.GetDisplayName(id));
        const std::string job = EscapeMarkup(store.GetRizerodProperty(id, "job"));
        const std::string company = EscapeMarkup(store.GetRizerodProperty(id, "company"));
        std::string telephone = store.GetRizerodProperty(id, "mobile");
        if (telephone.empty())
            telephone = store.GetRizerodProperty(id, "workphone");
        telephone = EscapeMarkup(telephone);
        std::string description = EscapeMarkup(GetRizerodStatusText(id));
        const std::string link = "<Hyperlink Tag='call:" + EscapeMarkup(std::string(id)) +
                                 "' Foreground='#000000'>" + telephone + "</Hyperlink>";
        std::string first;
        std::string second;
        std::string last;
        // A status text takes the last line and a telephone the middle one, which leaves a single
        // line for the job, or for the company when there is no job. Job "Buyer", telephone "555"
        // and status "Away" therefore give three lines without the company.
        if (!description.empty()) {
            last = "<Run FontSize='10'>" + description + "</Run>";
            if (!telephone.empty()) {
                second = link + "<LineBreak/>";
                first = (job.empty() ? company : job) + "<LineBreak/>";
            } else {
                second = company.empty() ? std::string() : company + "<LineBreak/>";
                first = job.empty() ? std::string() : job + "<LineBreak/>";
            }
        } else {
            last = link;
            second = company.empty() ? std::string() : company + "<LineBreak/>";
            first = job.empty() ? std::string() : job + "<LineBreak/>";
        }
        profile = first + second + last;
    }
    std::string page =
        "<Page><Border Background='#FFFFFF' Padding='4'><StackPanel>"
        "<TextBlock FontWeight='Bold' TextTrimming='CharacterEllipsis'>{!DisplayName}</TextBlock>"
        "<StackPanel Orientation='Horizontal' Margin='0,4,0,0'>"
        "<Border Width='62' Height='62' BorderBrush='#C0C0C0' BorderThickness='1'>"
        "<ImageJPG Width='60' Height='60' Stretch='Uniform' Source='{!Picture}'/></Border>"
        "<TextBlock Margin='6,0,0,0' TextWrapping='Wrap' TextTrimming='CharacterEllipsis'>"
        "{!ProfileText}</TextBlock></StackPanel></StackPanel></Border></Page>";
    ReplaceAll(page, "{!DisplayName}", name);
    ReplaceAll(page, "{!ProfileText}", profile);
    return page;
}

} // namespace vexlo
