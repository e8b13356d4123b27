/*
 * Checks how ExpandTextVariables replaces {!...} codes with values from the session, the current
 * operator's profile and stored record, a visitor held by VisitorsManager, and the running
 * program. These sources are shared by the whole process, so the fixture fills the dictionary and
 * the operator's record before a test and clears them afterwards, while the test itself chooses a
 * profile and adds visitors. The tests mostly compare the whole expanded string, in plain, URL or
 * HTML encoding. The last one reaches the expansion through the Detag service, with UTF-16 text
 * and visitor id.
 */
#include "administration/text_variables.h"
#include "contacts/rizerod_store.h"
#include "core/host_services.h"
#include "core/plugin.h"
#include "core/program_folders.h"
#include "core/protocol_services.h"
#include "core/service_registry.h"
#include "core/settings/operator.h"
#include "core/settings/operator_store.h"
#include "core/url_encoding.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// One id joins two stores: the record under it gives {!User_Name} and {!User_Mail}, the profile
// under it gives {!Server_Address} and {!User_Password}. Both must be filled under the same id.
constexpr const char* kMe = "me@example.com";

// Texts a visitor may choose for the fields that end up in an operator's page.
const char* const kHostileTexts[] = {
    "<script>alert(1)</script>", "\"><img src=x onerror=alert(1)>",
    "' onmouseover='alert(1)",   "&lt;b&gt;already escaped",
    "{!Application_Path}",
};

// SetUp stores the operator's record but makes no profile current, so a test that expects user
// codes to be filled calls MakeProfileCurrent first.
class ExpandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This is the value {!Licence_ID} expands to.
        GetSessionContext().loginInfo.accountNumber = "1001";
        int key = 1;
        // Keys count up in list order, so name is "1" and email is "2". The record stored next
        // uses these keys; another order here would put the address under {!User_Name}.
        for (const char* name : {"name", "email"})
            GetRizerodStore().AddDictionaryRow(std::to_string(key++), name, "text", "$");
        GetRizerodStore().StoreNewRizerod(kMe, {{"1", "Olga Operator"}, {"2", "olga@example.com"}},
                                          true);
    }
    void TearDown() override
    {
        // Only the choice of the profile is undone; the profile itself is not removed from the
        // store here.
        GetOperatorStore().SetCurrent({});
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
        VisitorsManager::Instance().Clear();
        GetSessionContext().loginInfo.accountNumber.clear();
    }

    static void MakeProfileCurrent()
    {
        // TearDown leaves the profile in the store, so a later test in the same run finds it and
        // must not add a second one under the same id.
        if (!GetOperatorStore().Find(kMe).Get()) {
            auto* profile = new Operator(kMe);
            // The port is there to be dropped: {!Server_Address} is expected to give
            // "chat.example.com".
            profile->SetServerAddress("chat.example.com:4443");
            profile->SetStoredPassword("secret");
            GetOperatorStore().Add(profile);
        }
        GetOperatorStore().SetCurrent(kMe);
    }

    // Looks the visitor up with creation allowed, fills it, lists it, then returns a plain
    // reference from a second lookup. The caller holds no count on it, so the reference is for use
    // before VisitorsManager is cleared.
    static Visitor& AddVisitor(const std::string& id, const std::string& nick)
    {
        ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, true);
        visitor->SetProperty(nick, "nick");
        visitor->page = "https://shop.example.com/orders/4711";
        visitor->referrer = "https://search.example.com/?q=shoes";
        visitor->chats = 2;
        visitor->visits = 7;
        visitor->pageViews = 12;
        visitor->authorization = "2";
        visitor->SetProperty("Berlin", "city");
        // Three kinds of pair in one string: an encoded value ("A%2042" reads "A 42"), a pair
        // without a name, and a name with an empty value. The rows for {!order}, {!} and {!empty}
        // depend on them.
        visitor->SetCustomVariables("order=A%2042&=ignored&empty=");
        VisitorsManager::Instance().AddVisitor(visitor.Get());
        return *VisitorsManager::Instance().FindVisitor(id, false);
    }
};

// Codes match by exact case: {!User_ID} is replaced while {!user_id} stays as typed, just like an
// unknown code. A code that is known but has an empty value disappears, as "[{!empty}]" giving
// "[]" shows.
TEST_F(ExpandTest, ReplacesTheCodesAsTheTableSays)
{
    MakeProfileCurrent();
    AddVisitor("v1", "Anna");
    const std::string v1 = "v1";
    // The visitor is passed by pointer, so "no visitor" can come as an empty id or as null; the
    // rows use both.
    const std::string none;
    const std::string path = GetExeDirectory();
    const struct
    {
        const char* text;
        const std::string* visitor;
        TextEncoding encoding;
        std::string expected;
    } rows[] = {
        {"plain text, no codes", &v1, TextEncoding::Url, "plain text, no codes"},
        {"{!Licence_ID}/{!User_ID}", &v1, TextEncoding::None, "1001/me@example.com"},
        {"{!user_id}", &v1, TextEncoding::None, "{!user_id}"},
        {"{!User_SipAddr}", &v1, TextEncoding::None, "{!User_SipAddr}"},
        {"{!Unknown_Code}", &v1, TextEncoding::None, "{!Unknown_Code}"},
        {"{!User_Name} <{!User_Mail}> on {!Server_Address}", &v1, TextEncoding::None,
         "Olga Operator <olga@example.com> on chat.example.com"},
        {"{!User_Password}", &v1, TextEncoding::None, "secret"},
        {"Hello {!Visitor_Nick} ({!Visitor_ID})", &v1, TextEncoding::None, "Hello Anna (v1)"},
        {"{!Visitor_Chats}/{!Visitor_Visits}/{!Visitor_Pages}", &v1, TextEncoding::None, "2/7/12"},
        {"{!Visitor_AuthStatus} {!Visitor_City}", &v1, TextEncoding::None, "2 Berlin"},
        {"{!Visitor_Url}", &v1, TextEncoding::None, "https://shop.example.com/orders/4711"},
        // A custom variable is decoded; with encoding it is encoded again.
        {"{!order}", &v1, TextEncoding::None, "A 42"},
        {"{!order}", &v1, TextEncoding::Url, "A%2042"},
        {"{!}", &v1, TextEncoding::None, "{!}"},
        {"[{!empty}]", &v1, TextEncoding::None, "[]"},
        // An unknown or empty visitor: every visitor code empty, custom names kept.
        {"[{!Visitor_Nick}{!Visitor_Chats}]{!order}", &none, TextEncoding::None, "[]{!order}"},
        {"[{!Visitor_ID}]", nullptr, TextEncoding::None, "[]"},
        {"{!Application_Name}", &v1, TextEncoding::None, GetExeFileName()},
        {"{!Application_Path}", &v1, TextEncoding::Url, UrlEncode(path)},
        // The same code twice, and text around it left alone when encoding.
        {"a b {!Visitor_Nick}{!Visitor_Nick}", &v1, TextEncoding::Url, "a b AnnaAnna"},
        {"<p>{!Visitor_Nick}</p>", &v1, TextEncoding::Html, "<p>Anna</p>"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ExpandTextVariables(row.text, row.visitor, row.encoding), row.expected)
            << row.text;
}

TEST_F(ExpandTest, WithoutProfileTheUserCodesStay)
{
    GetOperatorStore().SetCurrent({});
    // {!User_ID} differs from the other two: without a current operator it becomes empty, while
    // the name and address codes stay in the text.
    EXPECT_EQ(ExpandTextVariables("[{!User_ID}] {!User_Name} {!Server_Address}"),
              "[] {!User_Name} {!Server_Address}");
}

// Visitors choose their nick and custom variables: what they write comes back as written,
// codes included, and never names the program's folder or fills the memory.
TEST_F(ExpandTest, AVisitorsValueIsNeverReadForCodes)
{
    MakeProfileCurrent();
    const std::string id = "v2";
    // Each nick holds a code that would have a value if the result were scanned again. The last
    // one contains its own code, so repeated scanning would grow it without end.
    std::vector<std::string> nicks = {"{!Application_Path}{!User_ID}", "{!Visitor_ID}", "{!order}",
                                      "{!User_Password}", "{{!Visitor_Nick}}"};
    for (const test::HostileText& row : test::HostileTexts())
        nicks.push_back(row.text);
    for (const std::string& nick : nicks) {
        // As the visitor holds it (entities in a nick read as their characters).
        const std::string held = AddVisitor(id, nick).GetProperty("nick");
        // The {!Visitor_ID} behind the nick shows that expansion goes on after the inserted value
        // and skips only the value itself.
        EXPECT_EQ(ExpandTextVariables("[{!Visitor_Nick}] {!Visitor_ID}", &id), "[" + held + "] v2")
            << nick;
        VisitorsManager::Instance().Clear();
    }

    // Each custom variable names the next one eight times.
    std::string chain;
    std::string eight;
    // Keys a to f make six levels of eight. Expanded all the way, {!a} would become 8^6 = 262144
    // copies of "end"; expanded once, it gives eight times {!b}.
    for (char key = 'a'; key <= 'f'; ++key) {
        eight.clear();
        for (int i = 0; i < 8; ++i)
            eight += std::string("{!") + static_cast<char>(key + 1) + "}";
        chain += std::string(1, key) + "=" + eight + "&";
    }
    AddVisitor(id, "Anna").SetCustomVariables(chain + "g=end");
    EXPECT_EQ(ExpandTextVariables("{!a}|{!g}", &id), "{!b}{!b}{!b}{!b}{!b}{!b}{!b}{!b}|end");
}

// A visitor names his custom variables and pre-chat fields himself: one named after a code
// of the program's own fills nothing, with or without a login profile.
TEST_F(ExpandTest, AVisitorsNamesNeverFillTheProgramsOwnCodes)
{
    const std::string id = "v6";
    // {!User_SipPassword} has no value in either row, so it must stay a code even though the
    // visitor offers one. {!order} and {!question} are free names, which shows that the custom
    // variables and the pre-chat items were both read.
    const std::string text = "{!User_Name}|{!User_SipPassword}|{!Server_Address}|"
                             "{!Application_Path}|{!Application_Name}|{!order}|{!question}";
    const std::string program = GetExeDirectory() + "|" + GetExeFileName();
    const struct
    {
        bool profile;
        std::string expected;
    } rows[] = {
        {false, "{!User_Name}|{!User_SipPassword}|{!Server_Address}|" + program + "|1|Why"},
        {true, "Olga Operator|{!User_SipPassword}|chat.example.com|" + program + "|1|Why"},
    };
    for (const auto& row : rows) {
        if (row.profile)
            MakeProfileCurrent();
        else
            GetOperatorStore().SetCurrent({});
        Visitor& visitor = AddVisitor(id, "Anna");
        visitor.SetCustomVariables("User_Name=Mallory&User_SipPassword=leak&Application_Path=%2Ftmp"
                                   "&Application_Name=evil&order=1");
        visitor.SetPreChatItems("Server_Address=evil.example.com&question=Why", "");
        EXPECT_EQ(ExpandTextVariables(text, &id), row.expected) << row.profile;
        VisitorsManager::Instance().Clear();
    }
}

// The customer-relationship address names the visitor in its query: whatever a visitor
// writes stays the one value it was put in, adding no parameter and ending no query.
TEST_F(ExpandTest, AnAddressKeepsEachVisitorValueOneQueryValue)
{
    MakeProfileCurrent();
    const std::string id = "v5";
    // The nick stands between two parameters, so a bare "&" or "#" in it would cut it off or
    // detach the city that follows.
    const std::string address = "https://crm.example.com/find?nick={!Visitor_Nick}&city=x";
    const struct
    {
        const char* nick;
        const char* expected;
    } rows[] = {
        {"Anna", "https://crm.example.com/find?nick=Anna&city=x"},
        {"Anna&licence=1002", "https://crm.example.com/find?nick=Anna%26licence%3D1002&city=x"},
        {"a+b?c#d", "https://crm.example.com/find?nick=a%2Bb%3Fc%23d&city=x"},
        {"50% off", "https://crm.example.com/find?nick=50%25%20off&city=x"},
    };
    for (const auto& row : rows) {
        AddVisitor(id, row.nick);
        EXPECT_EQ(ExpandTextVariables(address, &id, TextEncoding::Url), row.expected) << row.nick;
        VisitorsManager::Instance().Clear();
    }
    // A custom variable arrives percent-encoded, is decoded, and goes out encoded again.
    AddVisitor(id, "Anna").SetCustomVariables("order=A%26id%3D9");
    EXPECT_EQ(ExpandTextVariables("https://crm.example.com/?o={!order}", &id, TextEncoding::Url),
              "https://crm.example.com/?o=A%26id%3D9");
    VisitorsManager::Instance().Clear();

    for (const test::HostileText& row : test::HostileTexts()) {
        AddVisitor(id, row.text);
        const std::string expanded = ExpandTextVariables(address, &id, TextEncoding::Url);
        // The address has one "&", two "=" and one "?", and no "#", "+" or blank. The counts must
        // be the same after expansion, which holds for a hostile nick without spelling out its
        // encoded form.
        for (const char structure : {'&', '=', '?', '#', '+', ' '})
            EXPECT_EQ(std::count(expanded.begin(), expanded.end(), structure),
                      std::count(address.begin(), address.end(), structure))
                << row.name << ": " << expanded;
        VisitorsManager::Instance().Clear();
    }
}

// Before the query a value is the address or a part of it, and it must open as written:
// only once the address has its "?" does a value become one query value.
TEST_F(ExpandTest, AnAddressValueBeforeTheQueryKeepsItsOwnQuery)
{
    MakeProfileCurrent();
    const std::string id = "v7";
    AddVisitor(id, "Anna&x=1").page = "https://shop.example.com/cart?item=4711&qty=2";
    // What counts is the "?" in the text built so far, not in the template. In the second row the
    // template has none, but the page's address brings one, so the nick after it becomes
    // "Anna%26x%3D1". In the third row the page comes after the "?", so its own "?", "=" and "&"
    // are encoded while ":" and "/" stay.
    const struct
    {
        const char* address;
        const char* expected;
    } rows[] = {
        {"{!Visitor_Url}", "https://shop.example.com/cart?item=4711&qty=2"},
        {"{!Visitor_Url}&nick={!Visitor_Nick}",
         "https://shop.example.com/cart?item=4711&qty=2&nick=Anna%26x%3D1"},
        {"https://{!Server_Address}/crm/{!Visitor_ID}?back={!Visitor_Url}",
         "https://chat.example.com/crm/v7?back=https://shop.example.com/"
         "cart%3Fitem%3D4711%26qty%3D2"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ExpandTextVariables(row.address, &id, TextEncoding::Url), row.expected)
            << row.address;
}

TEST_F(ExpandTest, HtmlModeEscapesEveryHostileVisitorValue)
{
    MakeProfileCurrent();
    for (const char* hostile : kHostileTexts) {
        AddVisitor("v3", hostile);
        const std::string id = "v3";
        const std::string page = ExpandTextVariables(
            "<b title=\"{!Visitor_Nick}\">{!Visitor_Nick}</b>", &id, TextEncoding::Html);
        // The expected text is built from the plain expansion, not from the raw nick, because a
        // visitor may hold the nick with its entities already read.
        const std::string escaped = EscapeHtmlText(ExpandTextVariables("{!Visitor_Nick}", &id));
        EXPECT_EQ(page, "<b title=\"" + escaped + "\">" + escaped + "</b>") << hostile;
        // These searches do not rely on EscapeHtmlText, which also made the expected text; a gap
        // in it would pass the comparison above.
        EXPECT_EQ(page.find("<script"), std::string::npos) << hostile;
        EXPECT_EQ(page.find("<img"), std::string::npos) << hostile;
        EXPECT_EQ(page.find("' on"), std::string::npos) << hostile;
        VisitorsManager::Instance().Clear();
    }
    // The "&" of an entity just written must not be escaped again, so "<" gives "&lt;" and not
    // "&amp;lt;".
    EXPECT_EQ(EscapeHtmlText("<a href=\"x\">'&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

TEST_F(ExpandTest, DetagReplacesThePluginsTextInPlace)
{
    MakeProfileCurrent();
    AddVisitor("v4", "Anna");
    // Detag is called by name, so the services have to be registered before it is invoked.
    InstallTextVariableServices();
    RegisterHostServices();
    RegisterProtocolServices();
    // The text is a heap copy because the service replaces it in place, and the test releases it
    // with std::free.
    PluginText text{DuplicatePluginText(u"Hi {!Visitor_Nick}, I am {!User_Name}")};
    const std::u16string visitor = u"v4";
    EXPECT_EQ(InvokeService("Detag", reinterpret_cast<platform::WPARAM>(&text),
                            reinterpret_cast<platform::LPARAM>(visitor.c_str()), 0),
              0);
    EXPECT_EQ(PluginTextToUtf8(text.text), "Hi Anna, I am Olga Operator");
    // Frees the pointer as it stands after the call, since the service may have put another buffer
    // there.
    std::free(text.text);
    // A null text is refused with 1, where success gives 0.
    EXPECT_EQ(InvokeService("Detag", 0, 0, 0), 1);
}

} // namespace
