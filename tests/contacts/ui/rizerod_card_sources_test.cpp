#include "contacts/ui/rizerod_card_sources.h"

#include "contacts/rizerod_store.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "telephony/phone_manager.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

struct OwnIdentityCase
{
    const char* name;
    // The operator's own id, and its contact's properties (none: no contact).
    const char* myId;
    Props properties;
    OperatorIdentity expected;
};

void PrintTo(const OwnIdentityCase& c, std::ostream* os)
{
    *os << c.name;
}

class OwnIdentityTest : public ::testing::TestWithParam<OwnIdentityCase>
{
protected:
    void SetUp() override { test::EnsureQApplication(); }
    void TearDown() override
    {
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }
};

TEST_P(OwnIdentityTest, TheIdentityPanelIsGivenTheOwnContactAsStored)
{
    const OwnIdentityCase& c = GetParam();
    RizerodStore& store = GetRizerodStore();
    // Each property is its own dictionary entry, keyed by its name.
    for (const char* key : {"name", "nick", "job", "company", "status_text"})
        store.AddDictionaryRow(key, key, "text", "$");
    store.SetMyId(c.myId);
    if (!c.properties.empty())
        store.InsertRizerod(c.myId, c.properties, false);

    const OperatorIdentity own = ReadOperatorIdentity();
    EXPECT_EQ(own.known, c.expected.known);
    EXPECT_EQ(own.name, c.expected.name);
    EXPECT_EQ(own.job, c.expected.job);
    EXPECT_EQ(own.company, c.expected.company);
    EXPECT_EQ(own.statusText, c.expected.statusText);
}

const OwnIdentityCase kOwnIdentityCases[] = {
    // Texts go out as stored: the pages escape them.
    {"EveryLineAsStored",
     "me",
     {{"name", "Ann <O'Neil>"},
      {"job", "Head & \"Support\""},
      {"company", "{!TextColor} Ltd"},
      {"status_text", "busy\nback soon"}},
     {true, "Ann <O'Neil>", "Head & \"Support\"", "{!TextColor} Ltd", "busy\nback soon"}},
    {"TheNickWithoutAName", "me", {{"nick", "ann<1>"}}, {true, "ann<1>", "", "", ""}},
    {"AnOwnIdWithoutAContactShowsTheId", "me", {}, {false, "me", "", "", ""}},
    {"NobodySignedIn", "", {}, {false, "", "", "", ""}},
};

INSTANTIATE_TEST_SUITE_P(Cases, OwnIdentityTest, ::testing::ValuesIn(kOwnIdentityCases),
                         [](const ::testing::TestParamInfo<OwnIdentityCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

namespace {

// The server names its dictionary entries by number: the record holds "12", not
// "status_text", and only the dictionary says which is which.
TEST_F(OwnIdentityTest, TheIdentityReadsTheOwnContactThroughTheServersDictionaryKeys)
{
    RizerodStore& store = GetRizerodStore();
    const struct
    {
        const char* key;
        const char* name;
    } dictionary[] = {{"1", "name"}, {"12", "status_text"}, {"13", "job"}, {"14", "company"}};
    for (const auto& entry : dictionary)
        store.AddDictionaryRow(entry.key, entry.name, "text", "$");
    store.SetMyId("me");
    store.InsertRizerod(
        "me", {{"1", "Ann"}, {"12", "back at 3"}, {"13", "Support lead"}, {"14", "Acme"}}, false);

    const OperatorIdentity own = ReadOperatorIdentity();
    EXPECT_TRUE(own.known);
    EXPECT_EQ(own.name, "Ann");
    EXPECT_EQ(own.job, "Support lead");
    EXPECT_EQ(own.company, "Acme");
    EXPECT_EQ(own.statusText, "back at 3");
}

} // namespace

namespace {

// The card's Call: what it asks (answered no: nothing is dialled) and what the phone window
// is asked to tell are recorded.
class RizerodAvatarCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        PhoneWindowPort port;
        port.showMessage = [this](const std::string& text, std::uint32_t, bool) {
            told.push_back(text);
        };
        SetPhoneWindowPort(port);
        SetMessageBoxPresenter(&boxes);
    }
    void TearDown() override
    {
        SetMessageBoxPresenter(nullptr);
        SetPhoneWindowPort({});
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
    }

    class AskedBoxes final : public MessageBoxPresenter
    {
    public:
        int Show(const MessageBoxRequest& request) override
        {
            asked.push_back(request.text);
            return IDNO;
        }
        std::vector<std::string> asked;
    } boxes;
    std::vector<std::string> told;
};

// The card's phone number is the contact's field, whatever the contact, a colleague or the
// server put there: one that is no phone number would call a SIP address of their choosing.
// It is never called, and the operator is told why without being asked first; a phone number
// is asked about as before.
TEST_F(RizerodAvatarCallTest, ACardNumberThatIsNoPhoneNumberIsNeverCalled)
{
    RizerodStore& store = GetRizerodStore();
    store.AddDictionaryRow("1", "name", "text", "$");
    store.AddDictionaryRow("2", "mobile", "phone", "$");
    std::vector<std::string> numbers = {"anna@evil.example", "sip:anna@evil.example",
                                        "+49 30 1;maddr=evil.example"};
    for (const test::HostileText& row : test::HostileTexts())
        numbers.push_back(row.text);
    for (const std::string& number : numbers) {
        SCOPED_TRACE(number.substr(0, 60));
        store.Clear();
        ASSERT_TRUE(store.InsertRizerod("c1", {{"1", "Bob"}, {"2", number}}, true));
        boxes.asked.clear();
        told.clear();
        GetRizerodAvatarPort().OfferCall("c1", nullptr);
        EXPECT_TRUE(boxes.asked.empty());
        EXPECT_EQ(told, std::vector<std::string>{FormatResString(61708, IsolateText(number))});
    }
    store.Clear();
    ASSERT_TRUE(store.InsertRizerod("c1", {{"1", "Bob"}, {"2", "+49 30 1"}}, true));
    boxes.asked.clear();
    told.clear();
    GetRizerodAvatarPort().OfferCall("c1", nullptr);
    EXPECT_EQ(boxes.asked.size(), 1u);
    EXPECT_TRUE(told.empty());
}

// The mobile number goes first; when it is kept but no phone number, the work phone is
// offered instead, and only when neither can be called is the operator told (of the mobile).
TEST_F(RizerodAvatarCallTest, AWorkPhoneIsOfferedWhenTheMobileCannotBeCalled)
{
    RizerodStore& store = GetRizerodStore();
    store.AddDictionaryRow("1", "name", "text", "$");
    store.AddDictionaryRow("2", "mobile", "phone", "$");
    store.AddDictionaryRow("3", "workphone", "phone", "$");
    std::vector<std::string> hostile = {"anna@evil.example", "sip:anna@evil.example"};
    for (const test::HostileText& row : test::HostileTexts())
        if (!row.text.empty() && !IsDialablePhoneNumber(row.text))
            hostile.push_back(row.text);
    const auto question = [](const std::string& number) {
        return FormatResString(34956, IsolateText("Bob") + " (" + IsolateText(number) + ")");
    };
    for (const std::string& bad : hostile) {
        SCOPED_TRACE(bad.substr(0, 60));
        const struct
        {
            std::string mobile, work;
            std::string asked; // the number offered, none: not asked
            std::string told;  // the number told as not callable, none: nothing told
        } cases[] = {
            {"+49 30 1", "+49 30 2", "+49 30 1", ""},
            {"", "+49 30 2", "+49 30 2", ""},
            {bad, "+49 30 2", "+49 30 2", ""},
            {bad, "", "", bad},
            {bad, "bob@evil.example", "", bad},
            {"", bad, "", bad},
            {"", "", "", ""},
        };
        for (const auto& c : cases) {
            store.Clear();
            Props props = {{"1", "Bob"}};
            if (!c.mobile.empty())
                props["2"] = c.mobile;
            if (!c.work.empty())
                props["3"] = c.work;
            ASSERT_TRUE(store.InsertRizerod("c1", props, true));
            boxes.asked.clear();
            told.clear();
            GetRizerodAvatarPort().OfferCall("c1", nullptr);
            EXPECT_EQ(boxes.asked, c.asked.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{question(c.asked)})
                << c.mobile.substr(0, 30) << " / " << c.work.substr(0, 30);
            EXPECT_EQ(told,
                      c.told.empty()
                          ? std::vector<std::string>{}
                          : std::vector<std::string>{FormatResString(61708, IsolateText(c.told))})
                << c.mobile.substr(0, 30) << " / " << c.work.substr(0, 30);
        }
    }
}

} // namespace
