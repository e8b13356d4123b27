// A real plug-in asks the host to expand the text variables of its text ("Detag").

#include "administration/text_variables.h"
#include "core/plugin.h"
#include "core/protocol_services.h"
#include "core/settings/operator_store.h"
#include "sdk/plugin_abi.h"
#include "tests/core/plugins/plugin_test_support.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vexlo {
namespace {

// The base fixture goes up first and comes down last, so the services and the visitor exist only
// while the plug-in host does.
class DetagPluginTest : public test::PluginHostFixture
{
protected:
    void SetUp() override
    {
        PluginHostFixture::SetUp();
        InstallTextVariableServices();
        RegisterProtocolServices();
        ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("v-anna", true);
        anna->SetProperty("Anna", "nick");
        // The markup shows that a visitor's value is put into the text as it is, without escaping.
        anna->SetProperty("<b>x</b>", "city");
        VisitorsManager::Instance().AddVisitor(anna.Get());
    }
    void TearDown() override
    {
        VisitorsManager::Instance().Clear();
        PluginHostFixture::TearDown();
    }
};

// Detag answers 0 when the text was expanded and 1 when it is refused.
TEST_F(DetagPluginTest, ThePluginsTextIsReplacedInPlace)
{
    ASSERT_NE(LoadTestPlugin("good_plugin"), nullptr);
    const std::u16string visitor = u"v-anna";
    const struct
    {
        const char16_t* text;
        const char16_t* visitor;
        std::string expected;
    } cases[] = {
        {u"Hello {!Visitor_Nick} from {!Visitor_City}", visitor.c_str(),
         "Hello Anna from <b>x</b>"},
        // No visitor given and none selected: the visitor's codes go, the rest stays.
        {u"[{!Visitor_Nick}] {!custom}", nullptr, "[] {!custom}"},
        {u"", visitor.c_str(), ""},
    };
    for (const auto& c : cases) {
        // The text must be an allocation of its own, because the call replaces it through this
        // object. Whatever pointer text.text holds afterwards is the one to read and to free.
        PluginText text{DuplicatePluginText(c.text)};
        // Pointers travel as plain integers, so a null visitor arrives as 0.
        EXPECT_EQ(CallAsPlugin(u"TestGood", u"Detag", reinterpret_cast<std::uintptr_t>(&text),
                               reinterpret_cast<std::uintptr_t>(c.visitor)),
                  0);
        EXPECT_EQ(PluginTextToUtf8(text.text), c.expected);
        std::free(text.text);
    }
    // No text object: refused.
    EXPECT_EQ(CallAsPlugin(u"TestGood", u"Detag", 0, 0), 1);
}

} // namespace
} // namespace vexlo
