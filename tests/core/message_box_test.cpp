/*
 * Checks how message boxes are built and where they go, by putting a recording presenter in place
 * of a real window. Each Show call reaches the installed presenter with the finished request, and
 * the presenter's answer travels back as the pressed button; with no presenter the box becomes a
 * log line instead. The product name in the title is worked out from global state, namely the
 * current profile, the session mode and a setting, so the fixture puts that state back after each
 * test. A last test covers the program's version string.
 */
#include "core/message_box.h"

#include "core/product_info.h"
#include "core/program_log.h"
#include "core/settings/operator_store.h"
#include "server/session_context.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// Records each box and answers with a preset button.
class RecordingPresenter final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        // Stores a copy, so a test can look at the request after the call that made it has
        // returned.
        requests.push_back(request);
        return answer;
    }

    std::vector<MessageBoxRequest> requests;
    int answer = IDOK;
};

// The operator store is global and outlives a test, so the profile is added only if it is not
// there yet; the table below asks for the same id twice.
void MakeProfileCurrent(const std::string& id)
{
    OperatorStore& store = GetOperatorStore();
    if (!store.Find(id))
        store.Add(new Operator(id));
    store.SetCurrent(id);
}

// The presenter is a member of the fixture and dies with it, so TearDown has to take its address
// out of the global slot before the next test shows a box.
class MessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override { SetMessageBoxPresenter(&m_presenter); }
    void TearDown() override
    {
        SetMessageBoxPresenter(nullptr);
        AssignOperatorRef(nullptr, GetOperatorStore());
        GetSessionContext().communicatorMode = true;
        GetSessionContext().settings.SetAt("Communicator", "1");
    }

    RecordingPresenter m_presenter;
};

} // namespace

TEST_F(MessageBoxTest, BoxByIdLoadsTextAndHeadingAndReturnsThePressedButton)
{
    m_presenter.answer = IDNO;
    int marker = 0;
    // Text and heading are given as resource ids, 34263 for "Busy" and 492 for "Information". The
    // marker merely lends a unique address, to see that the parent pointer is passed on unchanged.
    EXPECT_EQ(ShowMessageBoxById(34263, MB_YESNO, &marker, 492, true), IDNO);
    ASSERT_EQ(m_presenter.requests.size(), 1u);
    const MessageBoxRequest& box = m_presenter.requests[0];
    EXPECT_EQ(box.text, "Busy");
    EXPECT_EQ(box.heading, "Information");
    EXPECT_EQ(box.buttons, MB_YESNO);
    EXPECT_EQ(box.parent, &marker);
    EXPECT_TRUE(box.error);
    EXPECT_EQ(box.title, GetProductName());
}

TEST_F(MessageBoxTest, TextBoxUsesTheInformationHeadingByDefault)
{
    EXPECT_EQ(ShowMessageBox("Saved.", MB_OK, nullptr), IDOK);
    ASSERT_EQ(m_presenter.requests.size(), 1u);
    EXPECT_EQ(m_presenter.requests[0].heading, "Information");
    EXPECT_EQ(m_presenter.requests[0].text, "Saved.");
    EXPECT_FALSE(m_presenter.requests[0].error);
    EXPECT_EQ(m_presenter.requests[0].parent, nullptr);
}

TEST_F(MessageBoxTest, WithoutPresenterTheBoxGoesToTheLogAndAnswersNoButton)
{
    SetMessageBoxPresenter(nullptr);
    std::vector<std::pair<std::string, std::uint32_t>> lines;
    // The sink captures a local vector by reference, so it must be removed before this test ends.
    GetProgramLog().SetViewSink(
        [&](const std::string& line, std::uint32_t colour) { lines.emplace_back(line, colour); });
    // The result 0 matches no button id, so a caller can tell an unanswered box from IDNO or
    // IDCANCEL.
    EXPECT_EQ(ShowTaskMessageBox(nullptr, MB_YESNOCANCEL, "Really?", "Question", true), 0);
    GetProgramLog().SetViewSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].first.find("Question: Really?"), std::string::npos);
    EXPECT_EQ(lines[0].second, kLogRed);
}

TEST_F(MessageBoxTest, ProductNameFollowsSessionModeWhileAProfileIsCurrentElseTheSetting)
{
    // In each row the source that should be ignored points to the other name. Row four has a
    // current profile with mode true, giving "Vexlo Pro" although the setting "0" alone would give
    // the other name.
    const struct
    {
        bool profileCurrent;
        bool communicatorMode;
        const char* setting;
        const char* name;
        int icon;
    } cases[] = {
        {false, false, "1", "Vexlo Pro", 2134},
        {false, true, "0", "ZENTRAVO Rizerod Ruzaru", 2016},
        {false, true, "2", "ZENTRAVO Rizerod Ruzaru", 2016},
        {true, true, "0", "Vexlo Pro", 2134},
        {true, false, "1", "ZENTRAVO Rizerod Ruzaru", 2016},
    };
    for (const auto& c : cases) {
        if (c.profileCurrent)
            MakeProfileCurrent("anna@example.com");
        else
            AssignOperatorRef(nullptr, GetOperatorStore());
        GetSessionContext().communicatorMode = c.communicatorMode;
        GetSessionContext().settings.SetAt("Communicator", c.setting);
        EXPECT_EQ(GetProductName(), c.name) << c.profileCurrent << c.communicatorMode << c.setting;
        EXPECT_EQ(GetProductIcon(), c.icon);
        ShowMessageBox("x", MB_OK, nullptr);
        // Requests pile up over the rows, so the newest is the one that belongs to this row.
        EXPECT_EQ(m_presenter.requests.back().title, c.name);
    }
}

TEST(ProductVersionTest, VersionStringIsTheFourPartsOfTheFileVersion)
{
    FileVersion version;
    ASSERT_TRUE(ReadFileVersion(&version));
    EXPECT_FALSE(ReadFileVersion(nullptr));
    const std::string text = GetProgramVersionString();
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << text;
    // Each 32-bit half holds two parts, the high 16 bits first: 0x00020005 reads as "2.5".
    const std::string expected = std::to_string(version.fileVersionMS >> 16) + "." +
                                 std::to_string(version.fileVersionMS & 0xFFFF) + "." +
                                 std::to_string(version.fileVersionLS >> 16) + "." +
                                 std::to_string(version.fileVersionLS & 0xFFFF);
    EXPECT_EQ(text, expected);
}
