// The own profile dialog, offscreen, signed in to the scripted server: the time-zone row a
// stored zone selects and what "Update" sends back (trimmed fields, the zone, an unknown
// zone kept), the picture checks, and the read-only dialog without the right.

#include "contacts/ui/profile_dlg.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "controls/markup/markup_image.h"
#include "controls/markup_static.h"
#include "core/program_folders.h"
#include "core/text_helpers.h"
#include "server/session_context.h"
#include "tests/controls/markup_test_support.h"
#include "tests/support/failing_writes.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

constexpr const char* kMe = "me1";

std::string ReadAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return "(missing)";
    return file.readAll().toStdString();
}

class ProfileDlgTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        StartServer([](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("setRizerodProperty", testserver::ProcTable{}));
        });
        UseProfile();
        ASSERT_TRUE(SignIn());
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("2", "nick", "text", "$");
        store.AddDictionaryRow("3", "timezone", "text", "$");
        store.AddDictionaryRow("5", "job", "text", "$");
        store.InsertRizerod(kMe, {{"1", "Anna"}, {"2", "ann"}, {"3", "America/Buenos_Aires"}},
                            true);
        store.SetMyId(kMe);
        GetRightsManager().SetRight("OPERATORS_EDIT_MY_PROFILE", "1");
    }

    void TearDown() override
    {
        m_dialog.reset();
        // The sign-in's own procedures stay unanswered here (the server knows only the
        // login and the property changes); the link's end fails them.
        platform::PumpMessages();
        SignInFixture::TearDown();
        ProfileDlg::SetPictureChooser({});
        GetRightsManager().ClearRights();
        GetRizerodStore().Clear();
        GetRizerodStore().SetMyId({});
        GetRizerodStore().ClearDictionary();
    }

    ProfileDlg& Open()
    {
        m_dialog = std::make_unique<ProfileDlg>();
        m_dialog->OnInitDialog();
        return *m_dialog;
    }

    bool ServerGot(const std::string& text)
    {
        return WaitUntil([&] {
            for (const std::string& line : m_server->GetReceivedLines())
                if (line.find(text) != std::string::npos)
                    return true;
            return false;
        });
    }
    int Sent(const std::string& text)
    {
        int count = 0;
        for (const std::string& line : m_server->GetReceivedLines())
            if (line.find(text) != std::string::npos)
                ++count;
        return count;
    }

    std::unique_ptr<ProfileDlg> m_dialog;
};

TEST_F(ProfileDlgTest, ASharedZoneNameSelectsTheLaterRowAndIsSavedBackUnchanged)
{
    ProfileDlg& dialog = Open();
    EXPECT_EQ(dialog.TimeZoneList()->count(), kTimeZoneCount);
    EXPECT_EQ(dialog.TimeZoneList()->currentText().toStdString(), "(GMT-03:00) Georgetown");
    EXPECT_EQ(dialog.Edit(634)->text().toStdString(), "Anna");

    dialog.Edit(634)->setText(QStringLiteral("  Anna Lee \t"));
    dialog.Edit(673)->setText(QStringLiteral(" Support lead "));
    ASSERT_TRUE(dialog.SaveFields());
    ASSERT_TRUE(ServerGot("setRizerodProperty^me1^5^Support lead"));
    ASSERT_TRUE(ServerGot("setRizerodProperty^me1^1^Anna Lee"));
    EXPECT_EQ(Sent("setRizerodProperty^me1^3^"), 0) << "the zone did not change";
    EXPECT_EQ(Sent("setRizerodProperty^me1^2^"), 0) << "the nick did not change";
    EXPECT_EQ(GetRizerodStore().GetMyProperty("name"), "Anna Lee");
}

TEST_F(ProfileDlgTest, AZoneNotInTheListIsKept)
{
    GetRizerodStore().FindRizerod(kMe)->SetProperty("3", "Mars/Olympus_Mons");
    ProfileDlg& dialog = Open();
    EXPECT_EQ(dialog.TimeZoneList()->currentIndex(), -1);
    dialog.Edit(643)->setText(QStringLiteral("annie"));
    ASSERT_TRUE(dialog.SaveFields());
    ASSERT_TRUE(ServerGot("setRizerodProperty^me1^2^annie"));
    EXPECT_EQ(Sent("setRizerodProperty^me1^3^"), 0);
    EXPECT_EQ(GetRizerodStore().GetMyProperty("timezone"), "Mars/Olympus_Mons");

    dialog.TimeZoneList()->setCurrentIndex(30);
    ASSERT_TRUE(dialog.SaveFields());
    ASSERT_TRUE(ServerGot("setRizerodProperty^me1^3^Europe/London"));
}

// "Update" closes the window only once the changes went out; a save that fails (the link is
// down) says so once and keeps the window with what was typed, to try again.
TEST_F(ProfileDlgTest, UpdateClosesOnlyWhenTheChangesWereSent)
{
    struct Case
    {
        const char* name;
        bool linkDown;
        const char* typed;
        bool open;
        std::size_t boxes;
    };
    const Case cases[] = {
        {"sent", false, "Anna Lee", false, 0},
        {"link down", true, "Anna Maria", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.linkDown) {
            DisconnectServer();
            ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
            // The ended link took the rights along; the window was open before that.
            GetRightsManager().SetRight("OPERATORS_EDIT_MY_PROFILE", "1");
        }
        ProfileDlg& dialog = Open();
        dialog.show();
        dialog.Edit(634)->setText(QString::fromUtf8(c.typed));
        dialog.UpdateButton()->click();
        EXPECT_EQ(dialog.isVisible(), c.open);
        const std::vector<std::string> boxes = m_boxes.Texts();
        ASSERT_EQ(boxes.size(), c.boxes);
        if (c.open) {
            EXPECT_NE(boxes[0].find("could not be saved"), std::string::npos) << boxes[0];
            EXPECT_EQ(dialog.Edit(634)->text().toStdString(), c.typed);
            EXPECT_NE(GetRizerodStore().GetMyProperty("name"), c.typed);
        } else {
            EXPECT_EQ(GetRizerodStore().GetMyProperty("name"), c.typed);
        }
    }
}

// Values the server changed while the window was open (a number it assigned, an
// administrator's edit) are not sent back as the window first showed them: Update sends only
// what the operator changed.
TEST_F(ProfileDlgTest, UpdateSendsOnlyWhatTheOperatorChanged)
{
    RizerodStore& store = GetRizerodStore();
    store.AddDictionaryRow("6", "VEXLO", "im", "$");
    store.FindRizerod(kMe)->SetProperty("6", "1001");
    ProfileDlg& dialog = Open();
    dialog.show();
    ASSERT_EQ(dialog.Edit(ProfileDlg::kVexlonetId)->text().toStdString(), "1001");
    // Meanwhile: a new Vexlonet number, and a job title set by the administrator.
    store.FindRizerod(kMe)->SetProperty("6", "2002");
    store.FindRizerod(kMe)->SetProperty("5", "Team lead");
    dialog.Edit(643)->setText(QStringLiteral("annie"));
    dialog.UpdateButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(m_boxes.Texts().empty());
    EXPECT_EQ(store.GetMyProperty("nick"), "annie");
    EXPECT_EQ(store.GetMyProperty("VEXLO"), "2002");
    EXPECT_EQ(store.GetMyProperty("job"), "Team lead");
    ASSERT_TRUE(ServerGot("annie"));
    EXPECT_EQ(Sent("1001"), 0);
    EXPECT_EQ(Sent("setRizerodProperty"), 1);
}

// Whatever the own contact's values hold (longer than a field takes, bytes that are not
// UTF-8, a trailing CR), fields left as they were send nothing; a typed one is sent alone.
TEST_F(ProfileDlgTest, FieldsLeftAsTheyWereSendNothingWhateverTheStoredValues)
{
    RizerodStore& store = GetRizerodStore();
    int edit = 0;
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        for (const char* key : {"1", "2", "5"})
            store.FindRizerod(kMe)->SetProperty(key, row.text);
        const int before = Sent("setRizerodProperty");
        ProfileDlg& dialog = Open();
        dialog.show();
        ASSERT_TRUE(dialog.SaveFields());
        for (const char* name : {"name", "nick", "job"})
            EXPECT_TRUE(store.GetMyProperty(name) == row.text) << name; // bytes, unprinted

        // The typed nick is sent; once it arrived, anything sent before it has too.
        const std::string nick = "annie" + std::to_string(++edit);
        dialog.Edit(643)->setText(QString::fromStdString(nick));
        ASSERT_TRUE(dialog.SaveFields());
        ASSERT_TRUE(ServerGot(nick));
        EXPECT_EQ(Sent("setRizerodProperty"), before + 1);
        EXPECT_EQ(store.GetMyProperty("nick"), nick);
        EXPECT_TRUE(store.GetMyProperty("name") == row.text);
    }
}

struct PictureCase
{
    const char* name;
    const char* file;
    qint64 size;
    bool accepted;
    const char* refusal;
};

void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfilePictureTest : public ProfileDlgTest, public ::testing::WithParamInterface<PictureCase>
{
};

TEST_P(ProfilePictureTest, PicturesAreCheckedByExtensionAndSize)
{
    const PictureCase& c = GetParam();
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/" + c.file;
    // A JPEG padded after its end to the size.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPG"));
    ASSERT_LE(bytes.size(), c.size);
    bytes.append(QByteArray(c.size - bytes.size(), '\0'));
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), c.size);
    file.close();
    ProfileDlg& dialog = Open();
    ProfileDlg::SetPictureChooser([path](QWidget*) { return path; });
    dialog.OnChangePicture();
    EXPECT_EQ(dialog.IsPictureChanged(), c.accepted);
    EXPECT_EQ(dialog.GetChosenPicture(), c.accepted ? path : std::string());
    if (c.accepted) {
        EXPECT_TRUE(m_boxes.Texts().empty());
    } else {
        ASSERT_EQ(m_boxes.Texts().size(), 1u);
        EXPECT_EQ(m_boxes.Texts()[0], c.refusal);
    }
}

constexpr const char* kTooBig =
    "This file is too big to upload. Please upload files max. 128 KB in size.";
constexpr const char* kWrongExtension = "Selected file has wrong extension. You can only set JPEG "
                                        "(*.jpg,*jpeg) files as this picture.";

INSTANTIATE_TEST_SUITE_P(
    Files, ProfilePictureTest,
    ::testing::Values(PictureCase{"LargestAccepted", "me.jpg", 131071, true, ""},
                      PictureCase{"OneByteTooMany", "me.jpg", 131072, false, kTooBig},
                      PictureCase{"CapitalExtension", "ME.JPEG", 2000, true, ""},
                      PictureCase{"Png", "me.png", 2000, false, kWrongExtension}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// A file named like a JPEG that holds no picture is refused when chosen: Update would put it
// over the cached picture, send nothing, and close as if the picture had changed.
TEST_F(ProfileDlgTest, AFileThatHoldsNoPictureIsRefusedAndSaysSo)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/me.jpg";
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(2000));
    file.close();
    ProfileDlg& dialog = Open();
    ProfileDlg::SetPictureChooser([path](QWidget*) { return path; });
    dialog.OnChangePicture();
    EXPECT_FALSE(dialog.IsPictureChanged());
    EXPECT_TRUE(dialog.GetChosenPicture().empty());
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    EXPECT_EQ(m_boxes.Texts()[0].rfind(
                  "The file holds no picture that can be shown: \u2068" + path + "\u2069.", 0),
              0u)
        << m_boxes.Texts()[0];
}

// The chosen picture goes into the picture cache under the safe local name, which every
// reader of the cache uses: an own id with "../" writes nothing outside the cache folder.
TEST_F(ProfileDlgTest, AChosenPictureIsCachedUnderTheSafeName)
{
    RizerodStore& store = GetRizerodStore();
    const std::string id = "../me2";
    store.InsertRizerod(id, {{"1", "Anna"}}, true);
    store.SetMyId(id);
    QTemporaryDir dir;
    const std::string chosen = dir.path().toStdString() + "/new.jpg";
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString(chosen), "JPG"));
    const std::string outside = GetProgramFolder(kAccountXmlFolder) + GetAvatarFileName(id);
    QFile::remove(QString::fromStdString(outside));

    ProfileDlg& dialog = Open();
    ProfileDlg::SetPictureChooser([chosen](QWidget*) { return chosen; });
    dialog.OnChangePicture();
    ASSERT_TRUE(dialog.IsPictureChanged());
    ASSERT_TRUE(dialog.SaveFields());

    const std::string cached = GetAvatarCachePath(id);
    EXPECT_EQ(cached.rfind(GetProgramFolder(kAccountXmlFolder), 0), 0u) << cached;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(cached))) << cached;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(outside))) << outside;
    QFile::remove(QString::fromStdString(cached));
}

// A new picture that cannot be put into the picture cache (a full disk, a folder that takes
// no new file): Update says so and keeps the window with what was typed, sends nothing, and
// the cached picture stays whole, to try again.
TEST_F(ProfileDlgTest, APictureThatCannotBeStoredKeepsTheWindowAndTheCachedPicture)
{
    QTemporaryDir dir;
    const std::string chosen = dir.path().toStdString() + "/new.jpg";
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString(chosen), "JPG"));
    const std::string cached = GetAvatarCachePath(kMe);
    const std::string folder = GetProgramFolder(kAccountXmlFolder);
    for (const test::WriteFailure failure :
         {test::WriteFailure::FullDisk, test::WriteFailure::ReadOnlyFolder}) {
        SCOPED_TRACE(test::WriteFailureName(failure));
        QImage earlier(8, 8, QImage::Format_RGB32);
        earlier.fill(Qt::darkRed);
        ASSERT_TRUE(earlier.save(QString::fromStdString(cached), "JPG"));
        const std::string before = ReadAll(cached);
        const std::size_t boxes = m_boxes.Texts().size();
        const std::string name = GetRizerodStore().GetMyProperty("name");
        const std::string typed = name + " Lee";

        ProfileDlg& dialog = Open();
        dialog.show();
        ProfileDlg::SetPictureChooser([chosen](QWidget*) { return chosen; });
        dialog.OnChangePicture();
        ASSERT_TRUE(dialog.IsPictureChanged());
        dialog.Edit(634)->setText(QString::fromStdString(typed));
        {
            const test::FailingWrites failing(failure, folder, 16);
            if (!failing.Applies())
                continue; // root writes into a read-only folder
            dialog.UpdateButton()->click();
        }
        EXPECT_TRUE(dialog.isVisible());
        const std::vector<std::string> texts = m_boxes.Texts();
        ASSERT_EQ(texts.size(), boxes + 1);
        EXPECT_NE(texts.back().find("could not be written"), std::string::npos) << texts.back();
        EXPECT_EQ(ReadAll(cached), before);
        EXPECT_EQ(GetRizerodStore().GetMyProperty("name"), name);
        EXPECT_EQ(dialog.Edit(634)->text().toStdString(), typed);
        EXPECT_EQ(dialog.GetChosenPicture(), chosen);

        // Once the disk takes it, the same Update stores the picture and closes.
        dialog.UpdateButton()->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(GetRizerodStore().GetMyProperty("name"), typed);
        EXPECT_EQ(ReadAll(cached), ReadAll(chosen));
    }
    QFile::remove(QString::fromStdString(cached));
}

// "Restore Default" on a disk that takes no more (or a folder that takes no new file): it
// says so, keeps the picture shown until now whole and takes nothing as the new picture;
// once the disk takes it, the default picture is written whole.
TEST_F(ProfileDlgTest, ADefaultPictureThatCannotBeWrittenSaysSoAndKeepsTheOldOne)
{
    const std::string folder = GetProgramFolder(kAccountXmlFolder);
    const std::string path = folder + "avatar.jpg";
    for (const test::WriteFailure failure :
         {test::WriteFailure::FullDisk, test::WriteFailure::ReadOnlyFolder}) {
        SCOPED_TRACE(test::WriteFailureName(failure));
        QImage earlier(64, 64, QImage::Format_RGB32);
        earlier.fill(Qt::darkRed);
        ASSERT_TRUE(earlier.save(QString::fromStdString(path), "JPG"));
        const std::string before = ReadAll(path);
        const std::size_t boxes = m_boxes.Texts().size();

        ProfileDlg& dialog = Open();
        {
            const test::FailingWrites failing(failure, folder, 16);
            if (!failing.Applies())
                continue; // root writes into a read-only folder
            dialog.OnRestoreDefault();
        }
        EXPECT_FALSE(dialog.IsPictureChanged());
        EXPECT_EQ(ReadAll(path), before);
        const std::vector<std::string> texts = m_boxes.Texts();
        ASSERT_EQ(texts.size(), boxes + 1);
        EXPECT_EQ(texts.back().rfind(
                      "The default picture could not be written: \u2068" + path + "\u2069.", 0),
                  0u)
            << texts.back();

        dialog.OnRestoreDefault();
        EXPECT_TRUE(dialog.IsPictureChanged());
        EXPECT_EQ(dialog.GetChosenPicture(), path);
        EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
        EXPECT_NE(ReadAll(path), before);
        EXPECT_EQ(m_boxes.Texts().size(), boxes + 1);
    }
    QFile::remove(QString::fromStdString(path));
}

// The own picture arriving while the window is open: it shows the new picture at once.
TEST_F(ProfileDlgTest, AnArrivingOwnPictureIsShownInTheOpenWindow)
{
    InstallProfileDlg();
    const std::string cached = GetAvatarCachePath(kMe);
    QFile::remove(QString::fromStdString(cached));
    ASSERT_TRUE(OpenOwnProfileDlg(nullptr));
    ProfileDlg* open = GetOpenProfileDlg();
    ASSERT_NE(open, nullptr);
    const auto shown = [open] {
        for (MarkupStatic* view : open->findChildren<MarkupStatic*>()) {
            const auto images = test::FindAllByType(view->GetRoot(), "ImageJPG");
            if (images.size() == 1)
                return *dynamic_cast<MarkupImage*>(images[0])->GetSource();
        }
        return std::string("(no picture)");
    };
    EXPECT_EQ(shown(), "35027");

    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkRed);
    ASSERT_TRUE(image.save(QString::fromStdString(cached), "JPG"));
    // Another contact's picture changes nothing here.
    GetRizerodStore().RefreshAvatar("c9");
    EXPECT_EQ(shown(), "35027");
    GetRizerodStore().RefreshAvatar(kMe);
    EXPECT_EQ(shown(), "file://" + cached);

    open->close();
    platform::PumpMessages();
    ClearAvatarListeners();
    QFile::remove(QString::fromStdString(cached));
}

// The profile chosen again while its window is open brings the window forward. What the
// operator changed there stays as it was (a reload would drop it, and a chosen picture would
// no longer show though Update sends it); a window without changes shows the values anew.
TEST_F(ProfileDlgTest, OpenedAgainTheWindowKeepsWhatTheOperatorChanged)
{
    QTemporaryDir dir;
    const std::string picture = dir.path().toStdString() + "/new.jpg";
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(QString::fromStdString(picture), "JPG"));
    const auto shownPicture = [](ProfileDlg& window) {
        for (MarkupStatic* view : window.findChildren<MarkupStatic*>()) {
            const auto images = test::FindAllByType(view->GetRoot(), "ImageJPG");
            if (images.size() == 1)
                return *dynamic_cast<MarkupImage*>(images[0])->GetSource();
        }
        return std::string("(no picture)");
    };
    struct Case
    {
        const char* name;
        std::function<void(ProfileDlg&)> change;
        std::function<void(ProfileDlg&)> kept;
    };
    const Case cases[] = {
        {"a typed name", [](ProfileDlg& window) { window.Edit(634)->setText("Anna Lee"); },
         [](ProfileDlg& window) { EXPECT_EQ(window.Edit(634)->text().toStdString(), "Anna Lee"); }},
        {"a chosen time zone",
         [](ProfileDlg& window) { window.TimeZoneList()->setCurrentIndex(0); },
         [](ProfileDlg& window) {
             EXPECT_EQ(window.TimeZoneList()->currentIndex(), 0);
             EXPECT_EQ(window.Edit(634)->text().toStdString(), "Anna");
         }},
        {"a chosen picture",
         [&](ProfileDlg& window) { ASSERT_TRUE(window.AcceptPicture(picture)); },
         [&](ProfileDlg& window) {
             EXPECT_TRUE(window.IsPictureChanged());
             EXPECT_EQ(shownPicture(window), "file://" + picture);
         }},
    };
    RizerodStore& store = GetRizerodStore();
    const auto ownName = [&](const std::string& name) {
        store.StoreNewRizerod(kMe, {{"1", name}, {"2", "ann"}, {"3", "America/Buenos_Aires"}},
                              true);
    };
    const auto closeWindow = [] {
        CloseOwnProfileDlg();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    closeWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ownName("Anna");
        ASSERT_TRUE(OpenOwnProfileDlg(nullptr));
        ProfileDlg* window = GetOpenProfileDlg();
        ASSERT_NE(window, nullptr);
        c.change(*window);
        ASSERT_TRUE(window->IsChanged());
        ASSERT_TRUE(OpenOwnProfileDlg(nullptr));
        EXPECT_EQ(GetOpenProfileDlg(), window) << "brought forward, not made again";
        c.kept(*window);
        closeWindow();
    }

    ownName("Anna");
    ASSERT_TRUE(OpenOwnProfileDlg(nullptr));
    ProfileDlg* untouched = GetOpenProfileDlg();
    ASSERT_NE(untouched, nullptr);
    EXPECT_FALSE(untouched->IsChanged());
    // Blanks typed around a value change nothing.
    untouched->Edit(634)->setText(" Anna ");
    EXPECT_FALSE(untouched->IsChanged());
    ownName("Anne");
    ASSERT_TRUE(OpenOwnProfileDlg(nullptr));
    EXPECT_EQ(untouched->Edit(634)->text().toStdString(), "Anne");
    closeWindow();
    EXPECT_TRUE(m_boxes.Texts().empty());
}

// A sign-out closes the profile window while its picture file dialog is open: the dialog
// goes with the window and ends as cancelled, and nothing is said over the window that went.
TEST_F(ProfileDlgTest, APictureDialogWhoseWindowClosesEndsAsCancelled)
{
    ProfileDlg::SetPictureChooser({});
    // A window closed by an earlier test is really gone first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(GetOpenProfileDlg(), nullptr);
    ASSERT_TRUE(OpenOwnProfileDlg(nullptr));
    const QPointer<ProfileDlg> window = GetOpenProfileDlg();
    ASSERT_FALSE(window.isNull());
    const std::size_t told = m_boxes.Texts().size();
    bool opened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            return;
        opened = true;
        watch.stop();
        CloseOwnProfileDlg();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A dialog left open would wait for ever: it is cancelled, and the test fails.
        if (auto* left = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            left->reject();
    });
    watch.start(5);
    window->OnChangePicture();
    watch.stop();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(GetOpenProfileDlg(), nullptr);
    EXPECT_EQ(m_boxes.Texts().size(), told);
}

TEST_F(ProfileDlgTest, TheVexlonetIdIsNeverEditable)
{
    ProfileDlg& dialog = Open();
    EXPECT_FALSE(dialog.Edit(ProfileDlg::kVexlonetId)->isEnabled());
    EXPECT_TRUE(dialog.Edit(634)->isEnabled());
    EXPECT_FALSE(dialog.UpdateButton()->isHidden());
}

TEST_F(ProfileDlgTest, WithoutTheRightItIsReadOnlyAndEnterSavesNothing)
{
    GetRightsManager().ClearRights();
    ProfileDlg& dialog = Open();
    for (const ProfileDlg::Field& field : ProfileDlg::Fields())
        EXPECT_FALSE(dialog.Edit(field.id)->isEnabled()) << field.property;
    EXPECT_FALSE(dialog.TimeZoneList()->isEnabled());
    EXPECT_TRUE(dialog.UpdateButton()->isHidden());
    EXPECT_EQ(dialog.CancelButton()->text().toStdString(), "Close");

    dialog.Edit(634)->setText(QStringLiteral("Changed"));
    dialog.accept();
    EXPECT_EQ(GetRizerodStore().GetMyProperty("name"), "Anna");
    EXPECT_EQ(Sent("setRizerodProperty"), 0);
}

} // namespace
} // namespace vexlo
