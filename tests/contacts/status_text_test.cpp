/*
 * Checks which text is shown as a contact's status and that a description comes back byte for
 * byte. GetRizerodStatusText takes only a contact id, so the tests work on the shared store from
 * GetRizerodStore(). The fixture therefore empties contacts and dictionary before filling them and
 * again afterwards, or rows would leak into other tests of the same process. Describe() then
 * supplies the presence records the texts are read from.
 */
#include "contacts/rizerod_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlo {
namespace {

// Texts a colleague may send as his description; tests/support has no shared table yet.
const std::vector<std::string> kHostileTexts = {
    "<b>bold</b><script>alert(1)</script>",
    "a&amp;b \"quoted\" 'single'",
    "../../etc/passwd",
    "line\nbreak\r\ttab",
    std::string("nul\0inside", 10),
    "\xF0\x9F\x98\x80 \xD7\xA9\xD7\x9C",
    std::string(5000, 'x'),
};

class StatusTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("2", "status_text", "text", "$");
        store.AddDictionaryRow("3", "ZENTRAVO", "im", "$");
        store.AddDictionaryRow("4", "VEXLO", "im", "$");
        store.InsertRizerod("c1", {{"1", "Ann"}}, true);
        store.InsertRizerod("c2", {{"1", "Bo"}, {"2", "in a meeting"}}, true);
    }
    void TearDown() override
    {
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }
    // Code 7 with offline false: the description belongs to a contact who is away, not offline.
    static void Describe(const char* network, const std::string& description, const char* id = "c1")
    {
        Uin uin;
        uin.network = network;
        uin.status = 7;
        uin.offline = false;
        uin.description = description;
        GetRizerodStore().SetRizerodUin(id, network, uin);
    }
};

// c1 has no status_text, so ZENTRAVO's description displaces VEXLO's; c2's own text beats both.
TEST_F(StatusTextTest, TheOwnTextComesFirstThenTheServicesPresenceDescriptions)
{
    EXPECT_EQ(GetRizerodStatusText("c1"), "");
    Describe("VEXLO", "on the phone");
    EXPECT_EQ(GetRizerodStatusText("c1"), "on the phone");
    Describe("ZENTRAVO", "back at three");
    EXPECT_EQ(GetRizerodStatusText("c1"), "back at three");
    Describe("ZENTRAVO", "back at three", "c2");
    EXPECT_EQ(GetRizerodStatusText("c2"), "in a meeting");
    EXPECT_EQ(GetRizerodStatusText("nobody"), "");
}

TEST_F(StatusTextTest, AHostileDescriptionIsGivenBackAsItCame)
{
    for (const std::string& text : kHostileTexts) {
        // Cut to 40 characters to keep the 5000-character row out of failure messages.
        SCOPED_TRACE(text.substr(0, 40));
        Describe("ZENTRAVO", text);
        EXPECT_EQ(GetRizerodStatusText("c1"), text);
    }
}

} // namespace
} // namespace vexlo
