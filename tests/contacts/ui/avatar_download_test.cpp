// A contact's picture from the scripted server's file store reaching the compact list's
// card: the card asks for it when it first shows the contact, the download ends with the
// main window's picture message, and the card draws the cached picture.

#include "contacts/rizerod_store.h"
#include "contacts/ui/lite_meta_list_control.h"
#include "contacts/ui/rizerod_details.h"
#include "controls/markup/markup_image.h"
#include "core/main_frame_messages.h"
#include "core/program_folders.h"
#include "tests/controls/markup_test_support.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/file_backend.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vexlo {
namespace {

std::string JpegBytes()
{
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(QColor(40, 140, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

std::string PictureSource(Avatar& card)
{
    const auto images = test::FindAllByType(card.GetRoot(), "ImageJPG");
    return images.size() == 1 ? *dynamic_cast<MarkupImage*>(images[0])->GetSource()
                              : std::string("(no single picture)");
}

class AvatarDownloadTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        // The main window passes a finished picture on to the store, as the frame does.
        m_host.reset();
        m_host = std::make_unique<HostWindow>([](platform::HWND hwnd, platform::UINT message,
                                                 platform::WPARAM wParam,
                                                 platform::LPARAM lParam) -> platform::LRESULT {
            if (message == WM_AVATAR_READY) {
                GetRizerodStore().RefreshAvatar(*TakeRecord<std::string>(wParam));
                return 0;
            }
            return platform::DefWindowProc(hwnd, message, wParam, lParam);
        });
    }

    void TearDown() override
    {
        m_list.reset();
        SignInFixture::TearDown();
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }

    testserver::FileBackend m_backend;
    std::unique_ptr<LiteMetaListControl> m_list;
};

TEST_F(AvatarDownloadTest, APictureFromTheServerRedrawsTheCard)
{
    m_backend.PutPicture("c42", JpegBytes());
    StartServer([this](testserver::TestServer& server) {
        server.Always(testserver::LoginRule());
        server.Always(testserver::ProcRule(
            "getRizerodDictionary",
            testserver::ProcTable{{{"1", "name", "text", "$"}, {"4", "ZENTRAVO", "im", "$"}}}));
        m_backend.Install(server);
    });
    UseProfile();
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitUntil([] { return !GetRizerodStore().GetDictionary().empty(); }));
    const std::string cached = GetAvatarCachePath("c42");
    std::filesystem::remove(cached);
    GetRizerodStore().StoreNewRizerod("c42", {{"1", "Anna"}, {"4", "anna@example.com"}}, true);

    m_list = std::make_unique<LiteMetaListControl>();
    m_list->OnInitDialog();
    Avatar& card = m_list->GetCard();
    card.ShowRizerodAvatar("c42", BuildRizerodDetailsMarkup("c42"), false, false);
    // Nothing cached yet: the default picture while the download runs.
    EXPECT_EQ(PictureSource(card), "35027");
    ASSERT_TRUE(WaitUntil([&] { return PictureSource(card) == "file://" + cached; }))
        << PictureSource(card);
    EXPECT_TRUE(std::filesystem::exists(cached));
    std::filesystem::remove(cached);
}

// The account's folder keeps the operator's default picture and the logos the server names
// ("<name>.jpg" too): a contact whose id is such a name gets its picture without writing
// over that file, and its card shows its own picture.
TEST_F(AvatarDownloadTest, APictureNeverTakesTheAccountsOtherFiles)
{
    struct Case
    {
        const char* id;
        const char* file; // the account's own file of that name
    };
    const Case cases[] = {
        {"avatar", "avatar.jpg"},       // the operator's default picture
        {"logo-band", "logo-band.jpg"}, // a logo
    };
    for (const Case& c : cases)
        m_backend.PutPicture(c.id, JpegBytes());
    StartServer([this](testserver::TestServer& server) {
        server.Always(testserver::LoginRule());
        server.Always(testserver::ProcRule(
            "getRizerodDictionary",
            testserver::ProcTable{{{"1", "name", "text", "$"}, {"4", "ZENTRAVO", "im", "$"}}}));
        m_backend.Install(server);
    });
    UseProfile();
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitUntil([] { return !GetRizerodStore().GetDictionary().empty(); }));
    m_list = std::make_unique<LiteMetaListControl>();
    m_list->OnInitDialog();
    Avatar& card = m_list->GetCard();
    const std::filesystem::path folder = GetProgramFolder(kAccountXmlFolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string kept = std::string("kept ") + c.file;
        {
            std::ofstream out(folder / c.file, std::ios::binary | std::ios::trunc);
            out << kept;
        }
        const std::string cached = GetAvatarCachePath(c.id);
        std::filesystem::remove(cached);
        GetRizerodStore().StoreNewRizerod(c.id, {{"1", "Anna"}, {"4", "anna@example.com"}}, true);
        card.ShowRizerodAvatar(c.id, BuildRizerodDetailsMarkup(c.id), false, false);
        ASSERT_TRUE(WaitUntil([&] { return PictureSource(card) == "file://" + cached; }))
            << PictureSource(card);
        std::ifstream in(folder / c.file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kept);
        EXPECT_NE(std::filesystem::weakly_canonical(cached),
                  std::filesystem::weakly_canonical(folder / c.file));
        std::filesystem::remove(cached);
        std::filesystem::remove(folder / c.file);
    }
}

} // namespace
} // namespace vexlo
