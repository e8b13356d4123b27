// The branding window: the pictures it takes (size limit, same picture again), the colour,
// link and alignment texts, the "Enable branding" switch, and OK against the scripted test
// server: the picture uploaded under its lower-cased name of its kind before its properties
// are stored, never over the other picture or the program's own files,
// a refused upload told and storing nothing, and no storing without the link or the right,
// told in the window that stays open.

#include "administration/ui/branding_dlg.h"

#include "administration/rights_manager.h"
#include "controls/logo_panel.h"
#include "controls/markup_static.h"
#include "core/password_crypto.h"
#include "core/program_folders.h"
#include "core/session_services.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/operator_locale.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/file_backend.h"
#include "testserver/licence_backend.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace vexlo {
namespace {

using testserver::TestServer;

constexpr const char* kManageLicence = "APPLICATION_OBJ_MANAGE_LICENCE";
constexpr const char* kTooBig =
    "This file is too big to upload. Please upload files max. 128 KB in size.";

std::string Bytes(std::size_t size, char seed = 'a')
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + static_cast<char>(i % 23));
    return bytes;
}

void WriteAll(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class BrandingDlgTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        m_pictures = m_dir.path() / "pictures";
        std::filesystem::create_directories(m_pictures);
    }
    void TearDown() override
    {
        BrandingDlg::SetPictureChooser(nullptr);
        SignInFixture::TearDown();
    }

    // A picture the operator could choose.
    std::string Picture(const std::string& name, const std::string& bytes)
    {
        const std::filesystem::path path = m_pictures / name;
        WriteAll(path, bytes);
        return path.string();
    }

    // Signs in against a server that keeps the account's properties and files.
    void SignInWithBranding()
    {
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            m_licence.Install(server);
            m_files.Install(server);
            server.Always(testserver::NotifyRule(0));
        });
        // A key of the test's own tells that the account's properties arrived.
        m_licence.Set("test_marker", "1");
        UseProfile();
        ASSERT_TRUE(SignIn());
        ASSERT_TRUE(WaitUntil([] { return GetSessionContext().GetAccountFlag("test_marker"); }));
        GetRightsManager().SetRight(kManageLicence, "1");
    }

    std::vector<std::string> SetPropertyLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_server->GetReceivedLines())
            if (line.find("setLicenceProperty") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    testserver::LicenceBackend m_licence;
    testserver::FileBackend m_files;
    std::filesystem::path m_pictures;
};

struct PictureCase
{
    const char* name;
    std::size_t size;
    bool exists;
    bool taken;
    // A pipe of that name, which nobody writes to: opening it would hold the window.
    bool pipe = false;
};

TEST_F(BrandingDlgTest, APictureIsTakenOnlyBelow128KilobytesAndWhenItCanBeRead)
{
    const PictureCase cases[] = {
        {"OneByteBelow", 131071, true, true}, {"Exactly128K", 131072, true, false},
        {"Larger", 400000, true, false},      {"Missing", 10, false, false},
        {"APipe", 0, true, false, true},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool logo : {true, false}) {
            const std::size_t before = m_boxes.Texts().size();
            BrandingDlg dialog;
            dialog.GetEnableBox()->setChecked(true);
            dialog.GetGraphicsRadio()->setChecked(true);
            const std::string bytes = Bytes(c.size);
            std::string path =
                c.exists ? Picture("p.png", bytes) : (m_pictures / "none.png").string();
            if (c.pipe) {
                path = (m_pictures / "pipe.png").string();
                ASSERT_TRUE(std::filesystem::is_fifo(path) || ::mkfifo(path.c_str(), 0600) == 0);
            }
            EXPECT_EQ(dialog.TakePicture(logo, path), c.taken);
            const std::string& shownPath = logo ? dialog.GetLogoPath() : dialog.GetBackgroundPath();
            const std::string& digest =
                logo ? dialog.GetLogoDigest() : dialog.GetBackgroundDigest();
            if (c.taken) {
                EXPECT_EQ(shownPath, path);
                EXPECT_EQ(digest, Md5Hex(bytes.data(), bytes.size()));
                EXPECT_EQ(m_boxes.Texts().size(), before);
            } else {
                EXPECT_TRUE(shownPath.empty());
                EXPECT_TRUE(digest.empty());
                ASSERT_EQ(m_boxes.Texts().size(), before + 1);
                EXPECT_EQ(m_boxes.Texts().back(), kTooBig);
            }
        }
    }
}

// The other workstations of the account fetch a picture only under a picture's file name: a
// file named otherwise is refused with a word, for the logo and the background alike, rather
// than stored as a logo only this workstation would show. The program's own files keep
// their content.
TEST_F(BrandingDlgTest, APictureIsTakenOnlyUnderAPicturesName)
{
    const std::filesystem::path folder = GetProgramFolder(kAccountXmlFolder);
    std::filesystem::create_directories(folder);
    WriteAll(folder / "alias.xml", "kept");
    ASSERT_FALSE(LoadResString(61706).empty());
    const struct
    {
        const char* name;
        const char* file;
        bool taken;
    } cases[] = {
        {"Png", "shop.png", true},
        {"UpperCaseJpeg", "Shop.JPEG", true},
        {"Gif", "a b.gif", true},
        {"Bmp", "scan.bmp", true},
        {"NoExtension", "Company logo", false},
        {"Webp", "logo.webp", false},
        {"Svg", "logo.svg", false},
        {"ListCopy", "alias.xml", false},
        {"ListCopyUpperCase", "URL.XML", false},
        {"PictureNameThenMore", "logo.png.exe", false},
        {"TrailingBlank", "logo.png ", false},
    };
    std::size_t size = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool logo : {true, false}) {
            const std::vector<std::string> before = m_boxes.Texts();
            BrandingDlg dialog;
            dialog.GetEnableBox()->setChecked(true);
            dialog.GetGraphicsRadio()->setChecked(true);
            const std::string bytes = Bytes(size++);
            const std::string path = Picture(c.file, bytes);
            EXPECT_EQ(dialog.TakePicture(logo, path), c.taken);
            const std::string& shownPath = logo ? dialog.GetLogoPath() : dialog.GetBackgroundPath();
            const std::string& digest =
                logo ? dialog.GetLogoDigest() : dialog.GetBackgroundDigest();
            if (c.taken) {
                EXPECT_EQ(shownPath, path);
                EXPECT_EQ(digest, Md5Hex(bytes.data(), bytes.size()));
                EXPECT_EQ(m_boxes.Texts(), before);
            } else {
                EXPECT_TRUE(shownPath.empty());
                EXPECT_TRUE(digest.empty());
                std::vector<std::string> told = before;
                told.push_back(LoadResString(61706));
                EXPECT_EQ(m_boxes.Texts(), told);
            }
        }
    }
    EXPECT_EQ(ReadAll(folder / "alias.xml"), "kept");
}

TEST_F(BrandingDlgTest, TheSamePictureAgainChangesNothingAndOkUploadsNothing)
{
    const std::string bytes = Bytes(500);
    const std::string digest = Md5Hex(bytes.data(), bytes.size());
    m_licence.Seed({{"use_custom_logo", "1"},
                    {"logo_name", "/licence/1001/gfx/img/shop.png"},
                    {"logo_md5", digest}});
    m_files.PutFile("/licence/1001/gfx/img/shop.png", bytes);
    SignInWithBranding();
    ASSERT_EQ(GetSessionContext().GetAccountProperty("logo_md5"), digest);
    const std::filesystem::path cached =
        std::filesystem::path(GetProgramFolder(kAccountXmlFolder)) / "shop.png";
    ASSERT_TRUE(WaitUntil([&] { return ReadAll(cached) == bytes; }));

    // Under another name, the same bytes are the same picture.
    const std::string path = Picture("Copy-Of-Shop.PNG", bytes);
    BrandingDlg::SetPictureChooser([&](QWidget*) { return path; });
    BrandingDlg dialog;
    dialog.show();
    const std::string before = dialog.GetLogoPath();
    dialog.OnChangeLogo();
    EXPECT_EQ(dialog.GetLogoPath(), before);
    EXPECT_EQ(dialog.GetLogoDigest(), digest);
    const std::vector<std::string> transfers = m_files.GetRequests();
    dialog.OnOK();
    platform::PumpMessages();
    EXPECT_EQ(m_files.GetRequests(), transfers);
    EXPECT_EQ(SetPropertyLines(), std::vector<std::string>{});
    EXPECT_TRUE(m_boxes.Texts().empty());
}

TEST_F(BrandingDlgTest, ColourTextsGiveThePickersColourAndAChosenColourTheText)
{
    const struct
    {
        const char* stored;
        std::uint32_t picker; // red in the lowest byte
    } cases[] = {
        {"#ff8000", 0x0080FF}, {"#00FF00", 0x00FF00}, {"ff8000", 0},
        {"x123456", 0},        {"#ff80001", 0},       {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        GetSessionContext().accountProperties["logo_background_color"] = c.stored;
        BrandingDlg dialog;
        dialog.show();
        EXPECT_EQ(dialog.GetPickerColour(), c.picker);
        EXPECT_EQ(dialog.GetColour(), c.stored);
    }
    BrandingDlg dialog;
    dialog.show();
    dialog.OnColourChosen(0x3020A0);
    EXPECT_EQ(dialog.GetColour(), "#a02030");
}

TEST_F(BrandingDlgTest, ALinkWithoutSchemeGetsHttpInFront)
{
    const struct
    {
        const char* typed;
        const char* link;
    } cases[] = {
        {"shop.example.com", "http://shop.example.com"},
        {"https://shop.example.com/a?b=1", "https://shop.example.com/a?b=1"},
        {"ftp://files.example.com", "ftp://files.example.com"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        BrandingDlg dialog;
        dialog.show();
        dialog.GetLinkEdit()->setText(QStringLiteral("x"));
        dialog.GetLinkEdit()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog.GetLink(), c.link);
        EXPECT_EQ(dialog.GetPreview()->GetLink(), c.link);
    }
}

TEST_F(BrandingDlgTest, AlignmentsCheckTheirButtonAndAnyOtherTextIsCentred)
{
    const struct
    {
        const char* stored;
        int checked;
    } cases[] = {
        {"left", BrandingDlg::kLeftId},     {"right", BrandingDlg::kRightId},
        {"ruzaru", BrandingDlg::kRuzaruId}, {"", BrandingDlg::kRuzaruId},
        {"Left", BrandingDlg::kRuzaruId},   {"center", BrandingDlg::kRuzaruId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        GetSessionContext().accountProperties["logo_alignment"] = c.stored;
        BrandingDlg dialog;
        dialog.show();
        for (const int id : {BrandingDlg::kLeftId, BrandingDlg::kRuzaruId, BrandingDlg::kRightId})
            EXPECT_EQ(static_cast<QRadioButton*>(dialog.GetDlgItem(id))->isChecked(),
                      id == c.checked)
                << id;
    }
    const struct
    {
        int clicked;
        const char* alignment;
    } clicks[] = {{BrandingDlg::kLeftId, "left"},
                  {BrandingDlg::kRightId, "right"},
                  {BrandingDlg::kRuzaruId, "ruzaru"}};
    BrandingDlg dialog;
    dialog.show();
    dialog.GetEnableBox()->click();
    for (const auto& c : clicks) {
        static_cast<QRadioButton*>(dialog.GetDlgItem(c.clicked))->click();
        EXPECT_EQ(dialog.GetAlignment(), c.alignment);
    }
}

TEST_F(BrandingDlgTest, EnableBrandingSwitchesTheControlsAndThePreview)
{
    SessionContext& session = GetSessionContext();
    session.accountProperties["use_custom_logo"] = "1";
    session.accountProperties["logo_background_color"] = "#102030";
    BrandingDlg dialog;
    dialog.show();
    // A colour band: the background buttons are off, the picker on.
    EXPECT_TRUE(dialog.GetColourRadio()->isChecked());
    EXPECT_FALSE(dialog.GetDlgItem(BrandingDlg::kBackgroundChangeId)->isEnabled());
    EXPECT_TRUE(dialog.GetDlgItem(BrandingDlg::kColourPickerId)->isEnabled());
    EXPECT_TRUE(dialog.GetLinkEdit()->isEnabled());
    EXPECT_TRUE(dialog.GetPreview()->GetMarkupContext().GetRoot() != nullptr);

    dialog.GetGraphicsRadio()->click();
    EXPECT_TRUE(dialog.GetDlgItem(BrandingDlg::kBackgroundChangeId)->isEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(BrandingDlg::kColourPickerId)->isEnabled());

    dialog.GetEnableBox()->click();
    for (const int id : {BrandingDlg::kLogoChangeId, BrandingDlg::kLogoClearId,
                         BrandingDlg::kBackgroundChangeId, BrandingDlg::kColourPickerId,
                         BrandingDlg::kLeftId, BrandingDlg::kLinkId, BrandingDlg::kGraphicsId})
        EXPECT_FALSE(dialog.GetDlgItem(id)->isEnabled()) << id;
    EXPECT_EQ(dialog.GetPreview()->GetMarkupContext().GetRoot(), nullptr);
}

TEST_F(BrandingDlgTest, OkUploadsTheChosenPictureUnderItsLowerCasedNameThenStoresIt)
{
    SignInWithBranding();
    // The chosen path keeps its case: the file is found, copied and uploaded.
    const std::string logo = Bytes(2000, 'L');
    const std::string background = Bytes(3000, 'B');
    const std::string logoPath = Picture("Logo.PNG", logo);
    const std::string backgroundPath = Picture("Band.JPEG", background);
    BrandingDlg dialog;
    dialog.show();
    dialog.GetEnableBox()->click();
    dialog.GetGraphicsRadio()->click();
    ASSERT_TRUE(dialog.TakePicture(true, logoPath));
    ASSERT_TRUE(dialog.TakePicture(false, backgroundPath));
    dialog.GetLinkEdit()->setText(QStringLiteral("shop.example.com"));
    static_cast<QRadioButton*>(dialog.GetDlgItem(BrandingDlg::kRightId))->click();
    dialog.OnOK();

    const std::string logoName = GetServerImagePath("logo-logo.png");
    const std::string backgroundName = GetServerImagePath("background-band.jpeg");
    // The properties arrive one by one: wait for the last of them, not the first.
    const SessionContext& session = GetSessionContext();
    ASSERT_TRUE(WaitUntil([&] {
        return m_licence.Get("logo_md5") == Md5Hex(logo.data(), logo.size()) &&
               m_licence.Get("logo_background_md5") ==
                   Md5Hex(background.data(), background.size()) &&
               m_licence.Get("logo_name") == logoName &&
               m_licence.Get("logo_background_name") == backgroundName &&
               m_licence.Get("logo_alignment") == "right" &&
               session.GetAccountProperty("logo_background_file") == "background-band.jpeg";
    }));
    // The pictures were on the server before their properties named them.
    EXPECT_EQ(m_files.GetFile(logoName), logo);
    EXPECT_EQ(m_files.GetFile(backgroundName), background);
    EXPECT_EQ(m_licence.Get("logo_name"), logoName);
    EXPECT_EQ(m_licence.Get("logo_background_name"), backgroundName);
    EXPECT_EQ(m_licence.Get("use_custom_logo"), "1");
    EXPECT_EQ(m_licence.Get("logo_url"), "http://shop.example.com");
    EXPECT_EQ(m_licence.Get("logo_alignment"), "right");
    // The cached names are never the server's to keep.
    EXPECT_EQ(m_licence.Get("logo_file"), "");
    EXPECT_EQ(session.GetAccountProperty("logo_file"), "logo-logo.png");
    EXPECT_EQ(session.GetAccountProperty("logo_background_file"), "background-band.jpeg");
    const std::filesystem::path folder = GetProgramFolder(kAccountXmlFolder);
    EXPECT_EQ(ReadAll(folder / "logo-logo.png"), logo);
    EXPECT_EQ(ReadAll(folder / "background-band.jpeg"), background);
    EXPECT_TRUE(m_boxes.Texts().empty());
}

// The stored name is lower-cased alike in every operator locale: a Turkish one lower-cases
// no 'I', and "LOGO.GIF" would be stored as "logo-logo.g_f".
TEST_F(BrandingDlgTest, APictureNamedInCapitalsIsStoredLowerCasedInATurkishLocale)
{
    SignInWithBranding();
    test::ScopedOperatorLocale turkish("tr_TR");
    if (!turkish.Active())
        GTEST_SKIP() << "no Turkish locale can be compiled here";
    const std::string logo = Bytes(2100, 'L');
    const std::string background = Bytes(3100, 'B');
    BrandingDlg dialog;
    dialog.show();
    dialog.GetEnableBox()->click();
    dialog.GetGraphicsRadio()->click();
    ASSERT_TRUE(dialog.TakePicture(true, Picture("LOGO.GIF", logo)));
    ASSERT_TRUE(dialog.TakePicture(false, Picture("SIGN IN.JPG", background)));
    dialog.OnOK();

    const SessionContext& session = GetSessionContext();
    ASSERT_TRUE(WaitUntil([&] {
        return m_licence.Get("logo_md5") == Md5Hex(logo.data(), logo.size()) &&
               m_licence.Get("logo_background_md5") ==
                   Md5Hex(background.data(), background.size()) &&
               !m_licence.Get("logo_name").empty() &&
               !m_licence.Get("logo_background_name").empty() &&
               !session.GetAccountProperty("logo_background_file").empty();
    }));
    EXPECT_EQ(session.GetAccountProperty("logo_file"), "logo-logo.gif");
    EXPECT_EQ(session.GetAccountProperty("logo_background_file"), "background-sign_in.jpg");
    EXPECT_EQ(m_licence.Get("logo_name"), GetServerImagePath("logo-logo.gif"));
    EXPECT_EQ(m_files.GetFile(GetServerImagePath("logo-logo.gif")), logo);
}

// The logo and the background picture are chosen by the operator from anywhere: a shared
// file name, the name of a list the program keeps beside them, or a name a hostile sender
// made up. Each picture gets a cache and a server file of its own, the name every
// workstation finds again in the server path, and the program's own files stay as they are.
TEST_F(BrandingDlgTest, StoredPicturesNeverMeetEachOtherOrTheProgramsOwnFiles)
{
    SignInWithBranding();
    const std::filesystem::path folder = GetProgramFolder(kAccountXmlFolder);
    std::map<std::string, std::string> ownFiles;
    for (const char* name : {"alias.xml", "mesg.xml", "url.xml", "avatar.jpg", "c77.jpg"}) {
        ownFiles[name] = std::string("kept ") + name;
        WriteAll(folder / name, ownFiles[name]);
    }
    struct NameCase
    {
        std::string label;
        std::string logo;       // the chosen file's path under the logo's folder
        std::string background; // and under the background's folder
    };
    std::vector<NameCase> cases = {
        {"SameName", "shop.png", "shop.png"},
        {"SameNameOtherCase", "Shop.PNG", "shop.png"},
        {"ListCopies", "alias.xml.png", "mesg.xml.gif"},
        {"ListCopiesUpperCase", "URL.XML.PNG", "Alias.xml.JPG"},
        {"Avatars", "avatar.jpg", "c77.jpg"},
        {"DotDotInPath", "sub/../up.png", "sub/../up.png"},
        {"DotsAndBackslash", "..\\x.png", "..x.png"},
    };
    for (const test::HostileText& row : test::HostileTexts()) {
        // A file name holds no '/' and no NUL; long ones are cut to what a file system takes.
        std::string name = row.text.substr(0, 200);
        std::replace(name.begin(), name.end(), '/', '_');
        std::replace(name.begin(), name.end(), '\0', '_');
        cases.push_back({row.name, name + ".png", name + ".jpg"});
    }

    const SessionContext& session = GetSessionContext();
    std::size_t size = 300;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string logo = Bytes(size++, 'L');
        const std::string background = Bytes(size++, 'B');
        const auto choose = [&](const char* kind, const std::string& name,
                                const std::string& bytes) {
            const std::filesystem::path path = m_pictures / kind / name;
            std::filesystem::create_directories(path.parent_path());
            WriteAll(path, bytes);
            return path.string();
        };
        BrandingDlg dialog;
        dialog.show();
        if (!dialog.GetEnableBox()->isChecked())
            dialog.GetEnableBox()->click();
        dialog.GetGraphicsRadio()->click();
        ASSERT_TRUE(dialog.TakePicture(true, choose("logo", c.logo, logo)));
        ASSERT_TRUE(dialog.TakePicture(false, choose("background", c.background, background)));
        dialog.OnOK();
        ASSERT_TRUE(WaitUntil([&] {
            return m_licence.Get("logo_md5") == Md5Hex(logo.data(), logo.size()) &&
                   m_licence.Get("logo_background_md5") ==
                       Md5Hex(background.data(), background.size()) &&
                   m_licence.Get("logo_name") == GetServerImagePath(
                                                    session.GetAccountProperty("logo_file")) &&
                   m_licence.Get("logo_background_name") ==
                       GetServerImagePath(session.GetAccountProperty("logo_background_file"));
        })) << m_licence.Get("logo_name") << " " << m_licence.Get("logo_background_name");

        const std::string logoFile = session.GetAccountProperty("logo_file");
        const std::string backgroundFile = session.GetAccountProperty("logo_background_file");
        EXPECT_NE(logoFile, backgroundFile);
        for (const auto& [file, server, bytes] :
             {std::tuple{logoFile, m_licence.Get("logo_name"), logo},
              std::tuple{backgroundFile, m_licence.Get("logo_background_name"), background}}) {
            // What the next sign-in derives from the server path is this cache.
            EXPECT_EQ(server, GetServerImagePath(file));
            EXPECT_EQ(GetFileNamePart(server), file);
            EXPECT_FALSE(file.empty());
            EXPECT_LE(file.size(), 255u);
            for (const char ch : file)
                EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' ||
                            ch == '-' || ch == '_')
                    << file;
            EXPECT_TRUE(IsInsideFolder((folder / file).string(), folder.string())) << file;
            EXPECT_EQ(ReadAll(folder / file), bytes) << file;
            EXPECT_EQ(m_files.GetFile(server), bytes) << server;
        }
        for (const auto& [name, bytes] : ownFiles)
            EXPECT_EQ(ReadAll(folder / name), bytes) << name;
        EXPECT_TRUE(m_boxes.Texts().empty());
    }
}

TEST_F(BrandingDlgTest, ARefusedUploadIsToldAndTheAccountKeepsItsPicture)
{
    m_licence.Seed({{"use_custom_logo", "1"},
                    {"logo_name", "/licence/1001/gfx/img/shop.png"},
                    {"logo_md5", "0123456789abcdef0123456789abcdef"}});
    m_files.SetRefuseUploads(true);
    SignInWithBranding();
    const std::string path = Picture("new-logo.png", Bytes(700));
    BrandingDlg dialog;
    dialog.show();
    ASSERT_TRUE(dialog.TakePicture(true, path));
    dialog.OnOK();

    ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Texts().empty(); }));
    EXPECT_NE(m_boxes.Texts().front().find("new-logo.png"), std::string::npos)
        << m_boxes.Texts().front();
    platform::PumpMessages();
    EXPECT_EQ(m_licence.Get("logo_md5"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(m_licence.Get("logo_name"), "/licence/1001/gfx/img/shop.png");
    for (const std::string& line : SetPropertyLines())
        EXPECT_EQ(line.find("logo_"), std::string::npos) << line;
    // This workstation shows the account's picture again.
    EXPECT_EQ(GetSessionContext().GetAccountProperty("logo_file"), "shop.png");
}

// A picture named by somebody else (a file from a mail, a download) whose upload is refused:
// the box names it set apart from the sentence, on the sentence's one line, so no direction
// mark or line break in the name can rearrange or add to what the box says.
TEST_F(BrandingDlgTest, ARefusedPictureWithAStrangeNameIsNamedApartFromTheSentence)
{
    m_files.SetRefuseUploads(true);
    SignInWithBranding();
    const std::string told = LoadResString(61573);
    const std::size_t hole = told.find("%1");
    ASSERT_NE(hole, std::string::npos);
    const std::string before = told.substr(0, hole);
    const std::string after = told.substr(hole + 2);
    std::size_t size = 300;
    for (const test::HostileText& row : test::HostileTexts()) {
        // Only what a file name can hold.
        if (row.text.size() > 200 || row.text.find_first_of(std::string("/\0", 2)) !=
                                         std::string::npos)
            continue;
        SCOPED_TRACE(test::HostileTextName(row));
        const std::string path = Picture(row.text + ".png", Bytes(size++));
        const std::size_t boxes = m_boxes.Texts().size();
        BrandingDlg dialog;
        dialog.show();
        ASSERT_TRUE(dialog.TakePicture(true, path));
        dialog.OnOK();
        ASSERT_TRUE(WaitUntil([&] { return m_boxes.Texts().size() > boxes; }));
        const std::string box = m_boxes.Texts().back();
        for (const char* lineBreak : {"\r", "\n", "\u2028", "\u2029"})
            EXPECT_EQ(box.find(lineBreak), std::string::npos) << box;
        ASSERT_GT(box.size(), before.size() + after.size()) << box;
        EXPECT_EQ(box.substr(0, before.size()), before) << box;
        EXPECT_EQ(box.substr(box.size() - after.size()), after) << box;
        const std::string name =
            box.substr(before.size(), box.size() - before.size() - after.size());
        EXPECT_EQ(name.rfind("\u2068", 0), 0u) << name;
        EXPECT_GE(name.size(), 6u);
        EXPECT_EQ(name.substr(name.size() - 3), "\u2069") << name;
        platform::PumpMessages();
    }
}

// The right goes while the window is open (the operator's role was changed): OK stores
// nothing, and instead of closing as after a save it keeps what was set and says why.
TEST_F(BrandingDlgTest, OkWithoutTheRightStoresNothingKeepsTheWindowAndSaysSo)
{
    m_licence.Seed({{"use_custom_logo", "1"}, {"logo_url", "http://old.example.com"}});
    SignInWithBranding();
    const auto before = GetSessionContext().accountProperties;
    BrandingDlg dialog;
    dialog.show();
    ASSERT_TRUE(dialog.TakePicture(true, Picture("a.png", Bytes(100))));
    dialog.GetLinkEdit()->setText(QStringLiteral("new.example.com"));
    dialog.GetEnableBox()->click();
    GetRightsManager().ClearRights();
    const std::size_t told = m_boxes.Texts().size();
    dialog.OnOK();
    platform::PumpMessages();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), IDOK);
    ASSERT_EQ(m_boxes.Texts().size(), told + 1);
    EXPECT_EQ(m_boxes.Texts().back(), LoadResString(61495));
    EXPECT_EQ(dialog.GetLinkEdit()->text(), QStringLiteral("new.example.com"));
    EXPECT_EQ(GetSessionContext().accountProperties, before);
    EXPECT_EQ(m_files.GetRequests(), std::vector<std::string>{});
    EXPECT_EQ(SetPropertyLines(), std::vector<std::string>{});
}

// The link drops while the window is open: OK keeps the window with what was set and says
// why, and nothing is taken as the account's.
TEST_F(BrandingDlgTest, OkWithTheLinkDownKeepsTheWindowAndSaysSo)
{
    m_licence.Seed({{"use_custom_logo", "1"}, {"logo_url", "http://old.example.com"}});
    SignInWithBranding();
    BrandingDlg dialog;
    dialog.show();
    ASSERT_TRUE(dialog.TakePicture(true, Picture("a.png", Bytes(100))));
    dialog.GetLinkEdit()->setText(QStringLiteral("new.example.com"));
    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    const auto before = GetSessionContext().accountProperties;
    const std::size_t told = m_boxes.Texts().size();

    dialog.OnOK();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), IDOK);
    ASSERT_EQ(m_boxes.Texts().size(), told + 1);
    EXPECT_EQ(m_boxes.Texts().back(), LoadResString(61636));
    EXPECT_EQ(dialog.GetLinkEdit()->text(), QStringLiteral("new.example.com"));
    EXPECT_EQ(GetSessionContext().accountProperties, before);
    EXPECT_EQ(m_licence.Get("logo_url"), "http://old.example.com");
    EXPECT_EQ(m_files.GetRequests(), std::vector<std::string>{});
}

TEST_F(BrandingDlgTest, BrandingSwitchedOffStillStoresTheOtherSettings)
{
    m_licence.Seed({{"use_custom_logo", "1"},
                    {"logo_background_name", "/licence/1001/gfx/img/band.png"},
                    {"logo_background_md5", "0123456789abcdef0123456789abcdef"}});
    SignInWithBranding();
    BrandingDlg dialog;
    dialog.show();
    ASSERT_TRUE(dialog.GetGraphicsRadio()->isChecked());
    dialog.GetLinkEdit()->setText(QStringLiteral("shop.example.com"));
    // Back to a colour band: the background picture is no longer named.
    dialog.GetColourRadio()->click();
    dialog.OnColourChosen(0x0000FF);
    dialog.GetEnableBox()->click();
    dialog.OnOK();
    ASSERT_TRUE(WaitUntil([&] { return m_licence.Get("use_custom_logo") == "0"; }));
    ASSERT_TRUE(WaitUntil([&] { return m_licence.Get("logo_url") == "http://shop.example.com"; }));
    EXPECT_EQ(m_licence.Get("logo_background_color"), "#ff0000");
    EXPECT_EQ(m_licence.Get("logo_background_name"), "");
    EXPECT_EQ(m_licence.Get("logo_background_md5"), "");
}

TEST_F(BrandingDlgTest, HostileCachedNamesStayInTheAccountsFolderAndTheBandIsBuilt)
{
    const std::string folder = GetProgramFolder(kAccountXmlFolder);
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(test::HostileTextName(row));
        SessionContext& session = GetSessionContext();
        session.accountProperties["use_custom_logo"] = "1";
        session.accountProperties["logo_file"] = row.text;
        session.accountProperties["logo_background_file"] = row.text;
        session.accountProperties["logo_background_name"] = row.text;
        session.accountProperties["logo_url"] = row.text;
        session.accountProperties["logo_alignment"] = row.text;
        BrandingDlg dialog;
        dialog.show();
        for (const std::string& path : {dialog.GetLogoPath(), dialog.GetBackgroundPath()}) {
            if (path.empty())
                continue;
            EXPECT_EQ(path.rfind(folder, 0), 0u) << path;
            EXPECT_EQ(path.find('/', folder.size() + 1), std::string::npos) << path;
            // A NUL would end the name where the system reads it: another file of the
            // folder would be shown as the account's picture.
            EXPECT_EQ(path.find('\0'), std::string::npos) << path;
        }
        EXPECT_EQ(dialog.GetAlignment(), row.text);
    }
}

// The operator works the window from the keyboard: Enter in the link box is OK (here told
// that nothing can be stored while signed out), never one of the picture buttons, which
// would open a file chooser instead; Escape closes the window and stores nothing.
TEST_F(BrandingDlgTest, EnterInTheLinkBoxIsOkAndEscapeCancels)
{
    struct Case
    {
        const char* name;
        Qt::Key key;
        bool toldOkText; // OK ran: the signed-out text came
        bool staysOpen;
    };
    const Case cases[] = {{"Return", Qt::Key_Return, true, true},
                          {"Enter", Qt::Key_Enter, true, true},
                          {"Escape", Qt::Key_Escape, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int chooserCalls = 0;
        BrandingDlg::SetPictureChooser([&chooserCalls](QWidget*) {
            ++chooserCalls;
            return std::string();
        });
        BrandingDlg dialog;
        dialog.show();
        dialog.GetEnableBox()->click();
        QLineEdit* link = dialog.GetLinkEdit();
        ASSERT_TRUE(link->isEnabled());
        link->setFocus();
        link->setText(QStringLiteral("shop.example.com"));
        const std::size_t told = m_boxes.Texts().size();

        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(link, &press);
        platform::PumpMessages();

        EXPECT_EQ(chooserCalls, 0) << "no picture button took the key";
        EXPECT_EQ(dialog.isVisible(), c.staysOpen);
        if (c.toldOkText) {
            ASSERT_EQ(m_boxes.Texts().size(), told + 1);
            EXPECT_EQ(m_boxes.Texts().back(), LoadResString(61636));
        } else {
            EXPECT_EQ(m_boxes.Texts().size(), told);
            EXPECT_NE(dialog.result(), IDOK);
        }
    }
}

} // namespace
} // namespace vexlo
