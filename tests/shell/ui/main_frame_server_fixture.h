#pragma once

// A main frame with recording stand-ins for its windows, signed in to the scripted test
// server on the account of two colleagues, Anna (c1) and Ben (c2): what the tests of a
// frame across sign-ins and dropped links share.

#include "core/main_frame_interface.h"
#include "platform/win/message.h"
#include "shell/ui/main_frame.h"
#include "tests/shell/ui/main_frame_fixture.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/server_replies.h"
#include "testserver/test_server.h"

#include <QApplication>
#include <QEvent>

#include <memory>
#include <string>
#include <vector>

namespace vexlo::test {

inline constexpr const char* kAnnasLogin = "anna@example.com";
inline constexpr const char* kBensLogin = "ben@example.com";

class MainFrameServerFixture : public SignInFixture
{
protected:
    static void SetUpTestSuite() { EnsureQApplication(); }

    void SetUp() override
    {
        SignInFixture::SetUp();
        SetMainViewFactory([](CMainFrame&) { return std::make_unique<RecordingView>(); });
        SetCompactWindowFactory(
            [](CMainFrame&) { return std::make_unique<RecordingCompactWindow>(); });
        SetLoginDialogFactory([](CMainFrame&, QWidget*, const std::string&) {
            return std::make_unique<RecordingLoginDialog>();
        });
    }

    void TearDown() override
    {
        DisconnectServer();
        platform::PumpMessages();
        BeforeTheFrameGoes();
        if (m_mainFrame && GetMainFrameInterface() == m_mainFrame.get())
            SetMainFrameInterface(nullptr);
        m_mainFrame.reset();
        SetMainViewFactory(nullptr);
        SetCompactWindowFactory(nullptr);
        SetLoginDialogFactory(nullptr);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SignInFixture::TearDown();
    }

    // The link has ended and its messages are handled; the frame is still there.
    virtual void BeforeTheFrameGoes() {}

    // The account whose profile is Anna's; its contact list holds Anna, and Ben as well when
    // `bensListed`.
    void StartAccount(bool bensListed)
    {
        using testserver::ProcTable;
        std::vector<std::vector<std::string>> contacts{{"c1", "1", kAnnasLogin}};
        if (bensListed)
            contacts.push_back({"c2", "1", kBensLogin});
        StartServer([contacts](testserver::TestServer& server) {
            server.Always(testserver::When("VAZO0084C").Reply("VAZO0084R^{1}^0^0^0"));
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule(
                "getRizerodDictionary",
                ProcTable{{{"1", "ZENTRAVO", "im", "$"}, {"4", "name", "text", "$"}}}));
            server.Always(testserver::ProcRule(
                "getMyProfile", ProcTable{{{"c1", "1", kAnnasLogin}, {"c1", "4", "Anna"}}, 3}));
            server.Always(testserver::ProcRule("getRizerodList", ProcTable{contacts, 3}));
            server.Always(testserver::ProcRule("getPrivateRizerodList", ProcTable{{}, 3}));
            server.Always(testserver::ProcRule("getLicenceProperties", ProcTable{}));
            server.Always(testserver::ProcRule("getGroupsNames", ProcTable{}));
            server.Always(testserver::ProcRule("getRoles", ProcTable{{{"3", "normal"}}}));
            server.Always(testserver::ProcRule("getRightsDefinition", ProcTable{{}, 4}));
            server.Always(testserver::ProcRule("setRizerodProperty", ProcTable{}));
            server.Always(testserver::NotifyRule(0));
        });
    }

    std::unique_ptr<CMainFrame> m_mainFrame;
};

} // namespace vexlo::test
