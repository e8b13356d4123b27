// A network's status images arriving on the gateway's thread while the operator opens the
// add-ons manager: both must go on, the images reach the file and the window. A picture the
// program cannot read never replaces the stored one.

#include "preferences/ui/protocol_status_images.h"

#include "administration/rights_manager.h"
#include "core/program_folders.h"
#include "platform/ui/message_pump.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"
#include "testserver/test_gateway.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace vexlo {
namespace {

class StatusImagesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        test::EnsureQApplication();
        // Messages sent from the worker reach the main thread through Qt's loop.
        static auto* pump = new platform::ui::MessagePump;
        (void)pump;
    }

    void SetUp() override { GetRightsManager().SetRight("APPLICATION_OBJ_PLUGIN_MANAGER", "1"); }

    void TearDown() override
    {
        Preferences& settings = GetSessionContext().settings;
        AddinManagerDlg* window = nullptr;
        {
            std::lock_guard lock(settings.GetAddinManagerMutex());
            window = settings.GetAddinManager();
        }
        delete window;
        GetRightsManager().ClearRights();
    }

    test::ScopedXdgHome m_home;
};

TEST_F(StatusImagesTest, ImagesFromAWorkerWhileTheWindowOpens)
{
    const AddinNetworkImages record{12, testserver::DrawStatusStrip(12)};
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread gateway([&] {
        while (!stop) {
            OnProtocolStatusImages(record, 3);
            ++sent;
        }
    });
    // Opening takes the mutex the worker uses around each delivery.
    for (int i = 0; i < 5; ++i) {
        ShowAddinManager(nullptr, 0);
        QApplication::processEvents();
    }
    const int before = sent;
    const bool progressed = platform::PumpMessagesUntil([&] { return sent > before + 20; }, 20000);
    stop = true;
    // The worker may be waiting in a send: keep handling messages until it is done.
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        gateway.join();
        joined = true;
    });
    platform::PumpMessagesUntil([&] { return joined.load(); }, 20000);
    joiner.join();
    EXPECT_TRUE(progressed);
    EXPECT_NE(GetSessionContext().settings.GetAddinManager(), nullptr);

    const std::filesystem::path file =
        std::filesystem::path(GetProgramFolder(kProxyImProtocolsFolder)) / "status_12.bmp";
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, std::vector<char>(record.image.begin(), record.image.end()));
}

std::vector<std::uint8_t> StoredPicture(std::uint32_t id)
{
    const std::filesystem::path file =
        std::filesystem::path(GetProgramFolder(kProxyImProtocolsFolder)) /
        ("status_" + std::to_string(id) + ".bmp");
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The gateway sends a picture the program cannot read (broken, cut short, oversized, not a
// picture at all): the network's good picture stays on disk, and nothing half-written is
// left beside it.
TEST_F(StatusImagesTest, AnUnreadablePictureLeavesTheStoredOne)
{
    const std::vector<std::uint8_t> good = testserver::DrawStatusStrip(12);
    OnProtocolStatusImages(AddinNetworkImages{12, good}, 3);
    ASSERT_EQ(StoredPicture(12), good);

    struct Case
    {
        std::string name;
        std::vector<std::uint8_t> image;
    };
    std::vector<Case> cases;
    cases.push_back({"a header and three bytes", {'B', 'M', 1, 2, 3}});
    cases.push_back({"cut short", {good.begin(), good.begin() + good.size() / 2}});
    std::vector<std::uint8_t> huge = good;
    huge[18] = 0x00; // width 0x100000: far past what a strip may be
    huge[19] = 0x00;
    huge[20] = 0x10;
    cases.push_back({"a side too large", huge});
    cases.push_back({"a PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}});
    for (const test::HostileText& row : test::HostileTexts())
        cases.push_back({row.name, {row.text.begin(), row.text.end()}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnProtocolStatusImages(AddinNetworkImages{12, c.image}, 3);
        EXPECT_EQ(StoredPicture(12), good);
    }
    for (const auto& entry :
         std::filesystem::directory_iterator(GetProgramFolder(kProxyImProtocolsFolder)))
        EXPECT_EQ(entry.path().filename(), "status_12.bmp");
}

TEST_F(StatusImagesTest, OtherCodesAndEmptyImagesWriteNothing)
{
    OnProtocolStatusImages(AddinNetworkImages{7, {}}, 3);
    OnProtocolStatusImages(AddinNetworkImages{8, {1}}, 2);
    const std::filesystem::path folder = GetProgramFolder(kProxyImProtocolsFolder);
    EXPECT_FALSE(std::filesystem::exists(folder / "status_7.bmp"));
    EXPECT_FALSE(std::filesystem::exists(folder / "status_8.bmp"));
}

} // namespace
} // namespace vexlo
