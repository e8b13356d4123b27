// The file transfer window on real transfers: both ends are the program's transfer
// connections, joined by the test server's file proxy.

#include "conversations/ui/transfer_dlg.h"
#include "core/message_box.h"
#include "platform/ui/dialog_items.h"
#include "platform/win/message.h"
#include "server/transfer_handler.h"
#include "tests/support/open_modal_box.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"
#include "tests/support/live_objects.h"
#include "testserver/file_proxy.h"
#include "testserver/test_server.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

using namespace vexlo;
using namespace vexlo::test;

namespace {

std::string Binary(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 97) & 0xFF);
    return bytes;
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TransferDlgTest : public ::testing::Test
{
protected:
    TransferDlgTest()
        : m_ca(m_dir.path()), m_trust(m_ca.caFile()), m_cert(m_ca.Issue({"localhost", "127.0.0.1"}))
    {
    }

    void SetUp() override
    {
        EnsureQApplication();
        testserver::TestServer::Options options;
        options.certFile = m_cert.certFile;
        options.keyFile = m_cert.keyFile;
        m_server = std::make_unique<testserver::TestServer>(options);
        m_proxy.Install(*m_server);
        ASSERT_TRUE(m_server->Start()) << m_server->GetError();
        // Every new window is noted as it is made.
        SetTransferWindowFactory([this](const std::shared_ptr<TransferHandler>& transfer) {
            auto* dlg = new TransferDlg(transfer);
            dlg->Create(TransferDlg::kTemplateId, nullptr);
            m_dialogs.push_back(dlg);
            return dlg->GetMessageWindow();
        });
        TransferDlg::SetFileOpener([this](const std::string& path) {
            m_opened.push_back(path);
            return true;
        });
    }

    void TearDown() override
    {
        OperatorTransfers::Instance().StopAll();
        for (const QPointer<TransferDlg>& dlg : m_dialogs)
            delete dlg.data();
        SetTransferWindowFactory(nullptr);
        TransferDlg::SetFileOpener(nullptr);
        m_server->Stop();
        Pump([] { return false; }, 20);
    }

    // Runs both the program's message queue and Qt's events until `done` holds.
    static bool Pump(const std::function<bool()>& done, int guardMs = 20000)
    {
        return RunQtUntil(
            [&] {
                platform::PumpMessages();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return done();
            },
            guardMs);
    }

    std::shared_ptr<TransferHandler> Start(bool receiving, const std::filesystem::path& path,
                                           std::int64_t size, const std::string& id)
    {
        auto transfer = std::make_shared<TransferHandler>();
        if (!transfer->Open(receiving, path.string(), id, size))
            return nullptr;
        OperatorTransfers::Instance().Add(transfer);
        transfer->Connect(m_server->GetAddress("localhost"), true);
        return transfer;
    }

    // Sends `source` (40000 bytes) to `target` and waits until both windows are finished;
    // `meanwhile` runs once on the sender's thread after its first block is read (the thread
    // reads its clock then, and before it reads the next block). The sending and the
    // receiving window; null ones when the send did not start or `meanwhile` never ran.
    std::pair<TransferDlg*, TransferDlg*> SendWith(const std::filesystem::path& source,
                                                   const std::filesystem::path& target,
                                                   const std::string& id,
                                                   const std::function<void()>& meanwhile)
    {
        std::atomic<TransferHandler*> sending{nullptr};
        std::atomic<bool> ran{false};
        SetTransferTickSource([&] {
            const TransferHandler* sender = sending.load();
            if (sender && sender->IsEstablished() && !ran.exchange(true))
                meanwhile();
            return platform::GetTickCount();
        });
        const std::shared_ptr<TransferHandler> sender = Start(false, source, 40000, id);
        SetTransferTickSource(nullptr);
        if (!sender)
            return {};
        sending.store(sender.get());
        if (!Start(true, target, 40000, id))
            return {};
        TransferDlg* sent = m_dialogs.at(m_dialogs.size() - 2);
        TransferDlg* received = m_dialogs.back();
        if (!Pump([&] { return sent->IsFinished() && received->IsFinished(); }) || !ran.load())
            return {};
        return {sent, received};
    }

    static QString Text(TransferDlg* dlg, int id) { return platform::ui::GetDlgItemText(dlg, id); }
    static QPushButton* Button(TransferDlg* dlg, int id)
    {
        return qobject_cast<QPushButton*>(dlg->GetDlgItem(id));
    }

    TempDir m_dir;
    TestCa m_ca;
    ScopedTrustStore m_trust;
    CertificateFiles m_cert;
    std::unique_ptr<testserver::TestServer> m_server;
    testserver::FileProxy m_proxy;
    std::vector<QPointer<TransferDlg>> m_dialogs;
    std::vector<std::string> m_opened;
};

TEST_F(TransferDlgTest, BothEndsShowTheCompleteTransfer)
{
    const std::filesystem::path source = m_dir.path() / "offer.pdf";
    const std::filesystem::path target = m_dir.path() / "saved.pdf";
    std::ofstream(source, std::ios::binary) << Binary(40000);
    const std::string id = "11112222333344445555666677778888";
    ASSERT_TRUE(Start(false, source, 40000, id));
    ASSERT_TRUE(Start(true, target, 40000, id));
    ASSERT_EQ(m_dialogs.size(), 2u);
    TransferDlg* sender = m_dialogs[0];
    TransferDlg* receiver = m_dialogs[1];
    EXPECT_EQ(Text(receiver, TransferDlg::kStatusId).toStdString(), "Waiting for the connection...")
        << "before the thread posted anything";
    EXPECT_EQ(receiver->windowTitle().toStdString(), "File transfer \u2068saved.pdf\u2069");

    ASSERT_TRUE(Pump([&] { return sender->IsFinished() && receiver->IsFinished(); }));
    EXPECT_EQ(ReadAll(target), Binary(40000));
    for (TransferDlg* dlg : {sender, receiver}) {
        EXPECT_EQ(Text(dlg, TransferDlg::kStatusId).toStdString(), "File transfer complete.");
        EXPECT_EQ(Text(dlg, TransferDlg::kTransferredId).toStdString(), "39 KB of 39 KB");
        EXPECT_EQ(Text(dlg, TransferDlg::kRateId).toStdString(), "0 B/s");
        EXPECT_EQ(Button(dlg, TransferDlg::kHideId)->text().toStdString(), "Close");
    }
    EXPECT_FALSE(Button(sender, TransferDlg::kStopId)->isEnabled());
    QPushButton* open = Button(receiver, TransferDlg::kStopId);
    EXPECT_EQ(open->text().toStdString(), "Open");
    ASSERT_TRUE(open->isEnabled());
    open->click();
    // Bytes that are no PDF under a ".pdf" name: the folder opens, not the file.
    EXPECT_EQ(m_opened, std::vector<std::string>{m_dir.path().string()});
}

// "Open" of a received file that cannot be opened tells the operator why, in the error box;
// one that opens shows no box.
TEST_F(TransferDlgTest, OpenOfAReceivedFileThatCannotBeOpenedSaysWhy)
{
    const std::filesystem::path source = m_dir.path() / "notes.txt";
    const std::filesystem::path inbox = m_dir.path() / "inbox";
    std::filesystem::create_directories(inbox);
    const std::filesystem::path target = inbox / "notes.txt";
    std::ofstream(source, std::ios::binary) << std::string(3000, 'a');
    const std::string id = "12121212343434345656565678787878";
    ASSERT_TRUE(Start(false, source, 3000, id));
    ASSERT_TRUE(Start(true, target, 3000, id));
    ASSERT_EQ(m_dialogs.size(), 2u);
    TransferDlg* receiver = m_dialogs[1];
    ASSERT_TRUE(Pump([&] { return m_dialogs[0]->IsFinished() && receiver->IsFinished(); }));
    QPushButton* open = Button(receiver, TransferDlg::kStopId);
    ASSERT_TRUE(open->isEnabled());

    const struct
    {
        const char* name;
        bool opens;
        bool removed;       // the file and its folder are gone before the click
        std::string reason; // empty: no box
    } cases[] = {
        {"Opens", true, false, ""},
        {"NoProgramForIt", false, false, "No program is set up to open files of this kind."},
        {"Removed", true, true, "The file is not there any more."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.removed)
            std::filesystem::remove_all(inbox);
        TransferDlg::SetFileOpener([&](const std::string& path) {
            m_opened.push_back(path);
            return c.opens;
        });
        m_opened.clear();
        test::RecordedBoxes boxes;
        SetMessageBoxPresenter(&boxes);
        open->click();
        SetMessageBoxPresenter(nullptr);
        if (c.reason.empty()) {
            EXPECT_TRUE(boxes.shown.empty());
            EXPECT_EQ(m_opened.size(), 1u);
            continue;
        }
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_TRUE(boxes.shown[0].error);
        EXPECT_EQ(boxes.shown[0].heading, "Could not open");
        EXPECT_NE(boxes.shown[0].text.find("Reason: " + c.reason), std::string::npos)
            << boxes.shown[0].text;
        EXPECT_NE(boxes.shown[0].text.find(inbox.string()), std::string::npos)
            << "it names what it could not open";
    }
}

TEST_F(TransferDlgTest, AShortTransferIsInterruptedAndCannotBeOpened)
{
    const std::string id = "99990000999900009999000099990000";
    m_proxy.Offer(id, Binary(1000));
    const std::filesystem::path target = m_dir.path() / "tool";
    ASSERT_TRUE(Start(true, target, 40000, id));
    TransferDlg* receiver = m_dialogs.at(0);
    ASSERT_TRUE(Pump([&] { return receiver->IsFinished(); }));
    EXPECT_EQ(Text(receiver, TransferDlg::kStatusId).toStdString(), "File transfer interrupted.");
    EXPECT_EQ(Text(receiver, TransferDlg::kTransferredId).toStdString(), "1000 B of 39 KB");
    EXPECT_FALSE(Button(receiver, TransferDlg::kStopId)->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(target));
}

// The operator saves the document again while it is being sent: the colleague would get the
// old start and the new rest, a file that never existed, shown as complete. The send ends and
// says why; the colleague's end is interrupted and keeps nothing.
TEST_F(TransferDlgTest, AFileSavedAgainWhileBeingSentIsNotDeliveredMixed)
{
    const struct
    {
        const char* name;
        std::size_t newSize; // the size of the document as saved again
    } cases[] = {
        {"SameSize", 40000},
        {"Longer", 60000},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = m_dir.path() / c.name;
        std::filesystem::create_directories(folder);
        const std::filesystem::path source = folder / "draft.odt";
        const std::filesystem::path target = folder / "received.odt";
        std::ofstream(source, std::ios::binary) << Binary(40000);
        // Saved a while ago: a save now changes its time whatever the clock's grain.
        std::filesystem::last_write_time(source, std::filesystem::last_write_time(source) -
                                                     std::chrono::hours(1));
        std::string saved = Binary(c.newSize);
        std::reverse(saved.begin(), saved.end());
        const std::string id = std::string(31, 'C') + std::to_string(round++);
        // The document is saved again while it is sent.
        const auto [sent, received] = SendWith(source, target, id, [&] {
            std::fstream out(source, std::ios::binary | std::ios::in | std::ios::out);
            out.write(saved.data(), static_cast<std::streamsize>(saved.size()));
        });
        ASSERT_NE(sent, nullptr);
        ASSERT_TRUE(Pump([] { return OperatorTransfers::Instance().Count() == 0; }));
        EXPECT_EQ(Text(sent, TransferDlg::kStatusId).toStdString(),
                  "Interrupted: the file was changed while it was being sent");
        EXPECT_EQ(Text(received, TransferDlg::kStatusId).toStdString(),
                  "File transfer interrupted.");
        EXPECT_FALSE(Button(received, TransferDlg::kStopId)->isEnabled());
        // Only the document itself is in the folder: nothing received, nothing half-written.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"draft.odt"});
    }
}

// A backup that passes over the document while it is being sent reads it and may put its
// access time back, writing the modification time back with it cut to whole seconds or
// microseconds. The document is the same: it reaches the colleague whole.
TEST_F(TransferDlgTest, AFileOnlyReadWhileBeingSentIsDeliveredWhole)
{
    const struct
    {
        const char* name;
        std::function<void(const std::filesystem::path&)> touch;
    } cases[] = {
        {"Read", [](const std::filesystem::path& path) { ReadAll(path); }},
        {"TimesPutBackInSeconds",
         [](const std::filesystem::path& path) {
             struct stat info
             {
             };
             ASSERT_EQ(::stat(path.c_str(), &info), 0);
             ReadAll(path);
             const struct utimbuf times = {info.st_atime, info.st_mtime};
             ASSERT_EQ(::utime(path.c_str(), &times), 0);
         }},
        {"TimesPutBackInMicroseconds",
         [](const std::filesystem::path& path) {
             struct stat info
             {
             };
             ASSERT_EQ(::stat(path.c_str(), &info), 0);
             ReadAll(path);
             const struct timeval times[2] = {{info.st_atim.tv_sec, info.st_atim.tv_nsec / 1000},
                                              {info.st_mtim.tv_sec, info.st_mtim.tv_nsec / 1000}};
             ASSERT_EQ(::utimes(path.c_str(), times), 0);
         }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = m_dir.path() / c.name;
        std::filesystem::create_directories(folder);
        const std::filesystem::path source = folder / "report.pdf";
        const std::filesystem::path target = folder / "received.pdf";
        std::ofstream(source, std::ios::binary) << Binary(40000);
        // Saved an hour ago, at a time finer than a microsecond.
        const struct timespec saved[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 123456789}};
        ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), saved, 0), 0);
        const std::string id = std::string(31, 'D') + std::to_string(round++);
        const auto [sent, received] = SendWith(source, target, id, [&] { c.touch(source); });
        ASSERT_NE(sent, nullptr);
        for (TransferDlg* dlg : {sent, received})
            EXPECT_EQ(Text(dlg, TransferDlg::kStatusId).toStdString(), "File transfer complete.");
        EXPECT_TRUE(ReadAll(target) == Binary(40000)) << "the colleague has the document whole";
    }
}

TEST_F(TransferDlgTest, StopEndsBothEnds)
{
    const std::filesystem::path source = m_dir.path() / "a.txt";
    std::ofstream(source) << "abc";
    const std::string id = "ABABABABABABABABABABABABABABABAB";
    // The sender waits for a colleague who never comes.
    ASSERT_TRUE(Start(false, source, 3, id));
    TransferDlg* sender = m_dialogs.at(0);
    ASSERT_TRUE(Pump([&] {
        const auto events = m_proxy.GetEvents();
        return std::find(events.begin(), events.end(), "send " + id) != events.end();
    }));
    Button(sender, TransferDlg::kStopId)->click();
    ASSERT_TRUE(Pump([&] { return sender->IsFinished(); }));
    EXPECT_EQ(Text(sender, TransferDlg::kStatusId).toStdString(), "File transfer interrupted.");
    ASSERT_TRUE(Pump([] { return OperatorTransfers::Instance().Count() == 0; }));
}

TEST_F(TransferDlgTest, WindowsThatGoEarly)
{
    const struct
    {
        const char* name;
        bool hide;          // "Hide" right away
        bool closeWhenDone; // the check box is set
    } cases[] = {{"Hidden", true, false}, {"ClosedWhenDone", false, true}};
    int round = 0;
    for (const auto& c : cases) {
        const std::string id = std::string(31, 'C') + std::to_string(round++);
        m_proxy.Offer(id, Binary(2000));
        const std::filesystem::path target = m_dir.path() / (std::string(c.name) + ".bin");
        const std::shared_ptr<TransferHandler> transfer = Start(true, target, 2000, id);
        ASSERT_TRUE(transfer) << c.name;
        QPointer<TransferDlg> dlg = m_dialogs.back();
        if (c.hide)
            Button(dlg, TransferDlg::kHideId)->click();
        if (c.closeWhenDone)
            qobject_cast<QCheckBox*>(dlg->GetDlgItem(TransferDlg::kCloseWhenDoneId))
                ->setChecked(true);
        // The transfer goes on to its end either way; the window is gone by then.
        ASSERT_TRUE(Pump([&] { return transfer->IsComplete() && dlg.isNull(); })) << c.name;
        EXPECT_EQ(ReadAll(target), Binary(2000)) << c.name;
        EXPECT_EQ(transfer->GetWindow(), nullptr) << c.name;
    }
}

// "Close window when finished" closes the window of a transfer that went through; one that
// failed stays on screen with the reason, or the operator would take it for a file that came.
TEST_F(TransferDlgTest, AFailedTransferKeepsItsWindowWhenItShouldCloseWhenFinished)
{
    const std::filesystem::path source = m_dir.path() / "a.txt";
    std::ofstream(source) << "abc";
    const struct
    {
        const char* name;
        bool receiving;
        std::string address; // where the transfer connects; empty: the test server
        std::string status;
    } cases[] = {
        {"Interrupted", true, "", "File transfer interrupted."},
        {"FailedToConnect", false, "localhost:1", "Failed to connect"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string(31, 'D') + std::to_string(round++);
        auto transfer = std::make_shared<TransferHandler>();
        if (c.receiving) {
            // The colleague's end closes after 1000 of the 40000 bytes.
            m_proxy.Offer(id, Binary(1000));
            ASSERT_TRUE(transfer->Open(true, (m_dir.path() / "part.bin").string(), id, 40000));
        } else {
            ASSERT_TRUE(transfer->Open(false, source.string(), id, 3));
        }
        OperatorTransfers::Instance().Add(transfer);
        QPointer<TransferDlg> dlg = m_dialogs.back();
        qobject_cast<QCheckBox*>(dlg->GetDlgItem(TransferDlg::kCloseWhenDoneId))->setChecked(true);
        transfer->Connect(c.address.empty() ? m_server->GetAddress("localhost") : c.address, true);
        ASSERT_TRUE(Pump([&] { return dlg.isNull() || dlg->IsFinished(); }));
        // Every message of the ended transfer has been handled.
        ASSERT_TRUE(Pump([] { return OperatorTransfers::Instance().Count() == 0; }));
        Pump([] { return false; }, 50);
        ASSERT_FALSE(dlg.isNull()) << "the window went without a word";
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(Text(dlg, TransferDlg::kStatusId).toStdString(), c.status);
        EXPECT_EQ(transfer->GetWindow(), dlg->GetMessageWindow());
    }
}

// A received file that could not be saved says why: the colleague sending it again to the
// same place would not help.
TEST_F(TransferDlgTest, AFileThatCannotBeSavedSaysWhy)
{
    const struct
    {
        const char* name;
        bool folderInItsPlace; // a folder took the target's name meanwhile
        rlim_t sizeLimit;      // the largest file the process may write (a full disk); 0: any
        int error;
    } cases[] = {
        {"AFolderInItsPlace", true, 0, EISDIR},
        {"NoRoomForTheWholeFile", false, 20000, EFBIG},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string(31, 'E') + std::to_string(round++);
        m_proxy.Offer(id, Binary(40000));
        const std::filesystem::path folder = m_dir.path() / c.name;
        const std::filesystem::path target = folder / "report.bin";
        std::filesystem::create_directories(c.folderInItsPlace ? target / "kept" : folder);
        rlimit saved = {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Past the limit a write fails rather than ending the process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.sizeLimit != 0) {
            rlimit lower = saved;
            lower.rlim_cur = c.sizeLimit;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lower), 0);
        }
        const std::shared_ptr<TransferHandler> transfer = Start(true, target, 40000, id);
        const bool finished = transfer && Pump([&] { return m_dialogs.back()->IsFinished(); });
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        ASSERT_TRUE(finished);
        TransferDlg* dlg = m_dialogs.back();
        EXPECT_EQ(Text(dlg, TransferDlg::kStatusId).toStdString(),
                  "Interrupted: the file could not be saved (" +
                      std::system_category().message(c.error) + ")");
        EXPECT_FALSE(Button(dlg, TransferDlg::kStopId)->isEnabled());
        // Nothing half-written is left beside the target.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, c.folderInItsPlace ? std::vector<std::string>{"report.bin"}
                                            : std::vector<std::string>{});
    }
}

// Escape and "Hide" put the window away while the transfer runs. One that fails then comes
// back with the reason, or the operator would never learn that the file did not come; one
// that goes through stays away (after "Hide" its window is gone).
TEST_F(TransferDlgTest, AWindowPutAwayComesBackWhenTheTransferFails)
{
    const struct
    {
        const char* name;
        bool hideButton;       // "Hide" rather than Escape
        std::size_t delivered; // what the colleague's end sends of the 4000 bytes
        bool visible;
        bool closed;
        std::string status; // the status shown at the end
    } cases[] = {
        {"EscapeThenInterrupted", false, 1000, true, false, "File transfer interrupted."},
        {"HideThenInterrupted", true, 1000, true, false, "File transfer interrupted."},
        {"EscapeThenComplete", false, 4000, false, false, "File transfer complete."},
        {"HideThenComplete", true, 4000, false, true, ""},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string(31, 'F') + std::to_string(round++);
        m_proxy.Offer(id, Binary(c.delivered));
        const std::filesystem::path target = m_dir.path() / (std::string(c.name) + ".bin");
        auto transfer = std::make_shared<TransferHandler>();
        ASSERT_TRUE(transfer->Open(true, target.string(), id, 4000));
        OperatorTransfers::Instance().Add(transfer);
        QPointer<TransferDlg> dlg = m_dialogs.back();
        if (c.hideButton)
            Button(dlg, TransferDlg::kHideId)->click();
        else
            static_cast<QDialog*>(dlg.data())->reject(); // Escape
        ASSERT_FALSE(dlg.isNull());
        ASSERT_FALSE(dlg->isVisible());
        transfer->Connect(m_server->GetAddress("localhost"), true);
        ASSERT_TRUE(Pump([&] { return dlg.isNull() || dlg->IsFinished(); }));
        // Every message of the ended transfer has been handled.
        ASSERT_TRUE(Pump([] { return OperatorTransfers::Instance().Count() == 0; }));
        Pump([] { return false; }, 50);
        if (c.closed) {
            EXPECT_TRUE(dlg.isNull());
            EXPECT_EQ(transfer->GetWindow(), nullptr);
            EXPECT_TRUE(ReadAll(target) == Binary(4000)) << "the file arrived whole";
            continue;
        }
        ASSERT_FALSE(dlg.isNull()) << "the window went without a word";
        EXPECT_EQ(dlg->isVisible(), c.visible);
        EXPECT_EQ(Text(dlg, TransferDlg::kStatusId).toStdString(), c.status);
        EXPECT_EQ(transfer->GetWindow(), dlg->GetMessageWindow());
    }
}

// A file offer the colleague refuses, or leaves unanswered when they sign out, ends with a
// box that says so: a window put away while it waited does not come back to tell the same
// end again ("Hide" lets it go, Escape keeps it out of sight).
TEST_F(TransferDlgTest, AnOfferTheColleagueEndsKeepsItsWindowAway)
{
    const struct
    {
        const char* name;
        bool hideButton; // "Hide" rather than Escape
        bool signedOut;  // the colleague signed out rather than refused
    } cases[] = {
        {"HideThenRefused", true, false},
        {"EscapeThenRefused", false, false},
        {"HideThenSignedOut", true, true},
        {"EscapeThenSignedOut", false, true},
    };
    const std::filesystem::path source = m_dir.path() / "a.txt";
    std::ofstream(source) << "abc";
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string(31, 'R') + std::to_string(round++);
        const std::shared_ptr<TransferHandler> transfer = Start(false, source, 3, id);
        ASSERT_TRUE(transfer);
        transfer->SetPeer("colleague");
        QPointer<TransferDlg> dlg = m_dialogs.back();
        if (c.hideButton)
            Button(dlg, TransferDlg::kHideId)->click();
        else
            static_cast<QDialog*>(dlg.data())->reject(); // Escape
        ASSERT_TRUE(Pump([&] {
            const auto events = m_proxy.GetEvents();
            return std::find(events.begin(), events.end(), "send " + id) != events.end();
        }));
        if (c.signedOut)
            EXPECT_EQ(OperatorTransfers::Instance().StopOffersTo("colleague").size(), 1u);
        else
            EXPECT_TRUE(OperatorTransfers::Instance().StopSending(id));
        ASSERT_TRUE(Pump([&] { return dlg.isNull() || dlg->IsFinished(); }));
        // Every message of the ended transfer has been handled.
        ASSERT_TRUE(Pump([] { return OperatorTransfers::Instance().Count() == 0; }));
        Pump([] { return false; }, 50);
        if (c.hideButton) {
            EXPECT_TRUE(dlg.isNull()) << "the window came back";
            EXPECT_EQ(transfer->GetWindow(), nullptr);
            continue;
        }
        ASSERT_FALSE(dlg.isNull());
        EXPECT_FALSE(dlg->isVisible()) << "the window came back";
    }
}

TEST_F(TransferDlgTest, AProxyThatCannotBeReachedShowsFailedToConnect)
{
    const std::filesystem::path source = m_dir.path() / "a.txt";
    std::ofstream(source) << "abc";
    auto transfer = std::make_shared<TransferHandler>();
    ASSERT_TRUE(transfer->Open(false, source.string(), "ID", 3));
    OperatorTransfers::Instance().Add(transfer);
    transfer->Connect("localhost:1", true);
    TransferDlg* dlg = m_dialogs.at(0);
    ASSERT_TRUE(Pump([&] { return dlg->IsFinished() && dlg->isVisible(); }));
    EXPECT_EQ(Text(dlg, TransferDlg::kStatusId).toStdString(), "Failed to connect");
    ASSERT_TRUE(Pump([&] { return !Button(dlg, TransferDlg::kStopId)->isEnabled(); }));
    EXPECT_EQ(Text(dlg, TransferDlg::kStatusId).toStdString(), "Failed to connect");
}

// The window was put away with Escape and the operator answers a modal box when the proxy
// turns out unreachable: the failure shows behind the box, which keeps the focus.
TEST_F(TransferDlgTest, AFailureToConnectLeavesAnOpenModalBoxInFront)
{
    const std::filesystem::path source = m_dir.path() / "a.txt";
    std::ofstream(source) << "abc";
    auto transfer = std::make_shared<TransferHandler>();
    ASSERT_TRUE(transfer->Open(false, source.string(), "ID", 3));
    TransferDlg* dlg = m_dialogs.at(0);
    static_cast<QDialog*>(dlg)->reject(); // Escape
    ASSERT_FALSE(dlg->isVisible());
    OpenModalBox box;
    ASSERT_TRUE(box.Active());

    dlg->OnConnectFailed();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(Text(dlg, TransferDlg::kStatusId).toStdString(), "Failed to connect");
    EXPECT_TRUE(box.StillInFront()) << OpenModalBox::ActiveWindowName().toStdString();
}

// Enter in the window is "Hide" (button 1), as the window's first button would otherwise
// take it: a running transfer goes on out of sight rather than being stopped, and a received
// file's window closes rather than opening the file.
TEST_F(TransferDlgTest, EnterHidesTheWindowAndNeverStopsOrOpens)
{
    struct Case
    {
        const char* name;
        bool finished; // the file went through: "Hide" reads "Close", "Stop" reads "Open"
    };
    int round = 0;
    for (const Case c : {Case{"Running", false}, Case{"Finished", true}}) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string(31, 'E') + std::to_string(round++);
        std::shared_ptr<TransferHandler> transfer;
        if (c.finished) {
            m_proxy.Offer(id, Binary(2000));
            transfer = Start(true, m_dir.path() / (std::string(c.name) + ".bin"), 2000, id);
        } else {
            // The sender waits for a colleague who never comes.
            const std::filesystem::path source = m_dir.path() / "waiting.txt";
            std::ofstream(source) << "abc";
            transfer = Start(false, source, 3, id);
        }
        ASSERT_TRUE(transfer);
        QPointer<TransferDlg> dlg = m_dialogs.back();
        if (c.finished) {
            ASSERT_TRUE(Pump([&] { return dlg->IsFinished(); }));
        }
        ASSERT_TRUE(dlg->isVisible());
        int stops = 0;
        QObject::connect(Button(dlg, TransferDlg::kStopId), &QPushButton::clicked,
                         [&stops] { ++stops; });

        QWidget* box = dlg->GetDlgItem(TransferDlg::kCloseWhenDoneId);
        box->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
        platform::PumpMessages();

        EXPECT_EQ(stops, 0);
        EXPECT_TRUE(m_opened.empty());
        EXPECT_TRUE(dlg.isNull() || !dlg->isVisible());
        OperatorTransfers::Instance().StopAll();
    }
}

// Files go back and forth all day, each window closed with "Close" once its transfer is done:
// after the first rounds, a round leaves no transfer, object, widget, open file or thread
// behind.
TEST_F(TransferDlgTest, TransfersDoneAndClosedAllDayLeaveNothingBehind)
{
    const std::filesystem::path source = m_dir.path() / "offer.txt";
    const std::filesystem::path target = m_dir.path() / "saved.txt";
    std::ofstream(source, std::ios::binary) << Binary(3000);
    int turn = 0;
    const auto round = [&] {
        char id[33];
        std::snprintf(id, sizeof id, "%032d", ++turn);
        std::filesystem::remove(target);
        ASSERT_TRUE(Start(false, source, 3000, id));
        ASSERT_TRUE(Start(true, target, 3000, id));
        const QPointer<TransferDlg> sent = m_dialogs.at(m_dialogs.size() - 2);
        const QPointer<TransferDlg> received = m_dialogs.back();
        ASSERT_TRUE(Pump([&] { return sent->IsFinished() && received->IsFinished(); }));
        ASSERT_EQ(ReadAll(target), Binary(3000));
        for (const QPointer<TransferDlg>& dlg : {sent, received})
            Button(dlg, TransferDlg::kHideId)->click();
        ASSERT_TRUE(Pump([&] {
            return sent.isNull() && received.isNull() && OperatorTransfers::Instance().Count() == 0;
        }));
        m_dialogs.clear();
    };
    ASSERT_NO_FATAL_FAILURE(test::ExpectRoundsLeaveNothingBehind(round));
}

} // namespace
