/*
 * Puts recording objects behind the chat manager's frame factory and feeds it server lines through
 * the real handler table. SetUp installs the factory, the manager asks it for frames, and a frame
 * makes a view for each dialog attached without one; what they are asked to show lands in public
 * fields for tests to read. A frame deletes the views it holds and, in Destroy, itself. Clock and
 * factory are shared by the process, so TearDown closes the windows first, then takes both away,
 * and at last checks that no frame is left.
 */
#pragma once

// The chat manager with recording frames and views in place of windows: every frame and
// view the manager makes is kept with what it was asked to show, and the clock stands still
// until a test moves it. The contact dictionary, the own contact (c1, "me@example.com") and
// a colleague (c2, Bob) are loaded; the test server is there for tests that watch the
// commands sent.

#include "contacts/rizerod_store.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_frame.h"
#include "conversations/chat_info_registry.h"
#include "conversations/chat_manager.h"
#include "conversations/conversation_log.h"
#include "server/message_handlers.h"
#include "core/chat_database.h"
#include "tests/support/server_lines.h"
#include "tests/support/temp_home.h"
#include "tests/testserver/sign_in_fixture.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace vexlo::test {

// The recording methods fill this by position, so the order of the fields must match their braces.
struct ShownLine
{
    std::string stamp;
    int style = -1; // -1: an information line
    bool scroll = false;
    bool inFront = false;
    std::string author;
    std::string text;
};

class RecordingView final : public ChatDlgView
{
public:
    explicit RecordingView(ChatDlg* owner) : dlg(owner) {}
    ~RecordingView() override
    {
        // The dialog is told only if it still points at this view; one that has let go of it or
        // has another is left alone. The dialog must therefore outlive its view or be unset here.
        if (dlg && dlg->GetView() == this)
            dlg->OnDestroy();
    }

    void AddMessage(const std::string& stamp, int style, bool scroll, bool inFront,
                    const std::string& author, const std::string& text) override
    {
        lines.push_back({stamp, style, scroll, inFront, author, text});
    }
    void AddInfoLine(const std::string& stamp, const std::string& text) override
    {
        // Goes into the same list as the messages, with style -1 and no author, so the order of
        // both kinds is kept.
        lines.push_back({stamp, -1, true, false, {}, text});
    }
    void ShowVisitorDetails(const std::string& visitorId) override
    {
        detailsShown.push_back(visitorId);
    }
    void RenderTranscript() override { ++transcriptRenders; }
    std::string GetInputText() const override { return input; }
    void SetInputText(const std::string& text) override { input = text; }
    void EnableInput(bool on) override { inputEnabled = on; }
    void SetChatBar(const ChatBarInfo& info) override { bar = info; }
    bool IsVisible() const override { return visible; }
    void Hide() override { visible = false; }
    void ShowMessagePopup(const std::string& from, const std::string&,
                          const std::string& text) override
    {
        // Kept as one string, such as "Bob: hi"; the second argument is not recorded.
        popups.push_back(from + ": " + text);
    }
    void DestroyMessagePopup() override {}

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const ShownLine& line : lines)
            texts.push_back(line.text);
        return texts;
    }

    // Not owned. The frame finds a view by comparing this pointer.
    ChatDlg* dlg;
    std::vector<ShownLine> lines;
    std::vector<std::string> detailsShown;
    std::vector<std::string> popups;
    std::string input;
    bool inputEnabled = true;
    // Written by the frame in AddTab and ShowAndActivate, according to the current tab.
    bool visible = false;
    int transcriptRenders = 0;
    ChatBarInfo bar;
};

// Keeps two lists: the views it holds and the dialogs that have a tab. A dialog can be attached
// without a tab, so neither list stands for the other.
class RecordingFrame final : public ChatFrame
{
public:
    explicit RecordingFrame(bool shared) : ChatFrame(shared) { ++Live(); }
    ~RecordingFrame() override { --Live(); }

    // Frames alive now.
    static int& Live()
    {
        // A static inside an inline function exists once in the program, so every source that
        // includes this header shares the count.
        static int live = 0;
        return live;
    }

    void AttachChatWindow(ChatDlg* dlg) override
    {
        // A second attach must not list the view again, or Destroy would delete it twice.
        if (Find(dlg))
            return;
        // A dialog that comes from another frame brings its view, and with it the lines recorded
        // so far. Only a new view leads to OnInitDialog, and it is set first so that the dialog
        // can already use it there.
        auto* view = dynamic_cast<RecordingView*>(dlg->GetView());
        if (!view) {
            view = new RecordingView(dlg);
            dlg->SetView(view);
            dlg->OnInitDialog();
        }
        views.push_back(view);
    }
    void DetachChatWindow(ChatDlg* dlg) override
    {
        // The view leaves the list but is not deleted: the dialog still has it, and the next
        // AttachChatWindow takes it over.
        RemoveTab(dlg);
        std::erase_if(views, [&](RecordingView* v) { return v->dlg == dlg; });
    }
    void DestroyChatWindow(ChatDlg* dlg) override
    {
        RemoveTab(dlg);
        // Taken out of the list before it is deleted, because its destructor calls the dialog, and
        // a call back into the frame must not find it. If the dialog has no view here, the pointer
        // is null and both steps do nothing.
        RecordingView* view = Find(dlg);
        std::erase(views, view);
        delete view;
    }
    int AddTab(ChatDlg* dlg) override
    {
        tabs.push_back(dlg);
        dlg->SetTabIndex(static_cast<int>(tabs.size()) - 1);
        // The first tab becomes the current one; later tabs are added behind it without changing
        // the choice.
        if (current < 0)
            current = 0;
        if (RecordingView* view = Find(dlg))
            view->visible = visible && dlg->GetTabIndex() == current;
        return dlg->GetTabIndex();
    }
    void RemoveTab(ChatDlg* dlg) override
    {
        // A dialog without a tab is ignored, so the detach and destroy paths can call this without
        // asking first.
        const auto it = std::find(tabs.begin(), tabs.end(), dlg);
        if (it == tabs.end())
            return;
        tabs.erase(it);
        dlg->SetTabIndex(-1);
        // Tab indexes stay equal to positions: removing A from A, B, C gives A -1, B 0 and C 1.
        for (std::size_t i = 0; i < tabs.size(); ++i)
            tabs[i]->SetTabIndex(static_cast<int>(i));
        // Keeps the current index within the list. With three tabs and current 2, a removal gives
        // 1; removing the only tab gives -1.
        if (current >= static_cast<int>(tabs.size()))
            current = static_cast<int>(tabs.size()) - 1;
    }
    void RemoveAllTabs() override
    {
        // Working from the back leaves the indexes of the remaining tabs as they are.
        while (!tabs.empty())
            RemoveTab(tabs.back());
    }
    // Only the index changes; the visible flags of the views follow at the next ShowAndActivate.
    void SelectTab(int index) override { current = index; }
    int GetCurrentTab() const override { return current; }
    int GetTabCount() const override { return static_cast<int>(tabs.size()); }
    void SetTabCaption(int index, const std::string& caption) override
    {
        captions[index] = caption;
    }
    int GetTabImage(int index) const override
    {
        const auto it = images.find(index);
        // -1 stands for a tab whose image was not set.
        return it == images.end() ? -1 : it->second;
    }
    void SetTabImage(int index, int image) override { images[index] = image; }
    void SetTitle(const std::string& text) override { title = text; }
    void ShowAndActivate() override
    {
        // A frame that may not show stays hidden and the call is not counted, so activations tells
        // how often it really came up.
        if (!GetMayShow())
            return;
        visible = true;
        ++activations;
        // Without the check for current >= 0, a view without a tab (index -1) would match a frame
        // without a current tab (-1) and count as visible.
        for (RecordingView* view : views)
            view->visible = view->dlg->GetTabIndex() == current && current >= 0;
    }
    void Hide() override { visible = false; }
    bool IsVisible() const override { return visible; }
    void Destroy() override
    {
        // Each dialog lets go of the frame before its view is deleted. The frame then deletes
        // itself, so it must come from new and must not be used after this call.
        for (RecordingView* view : views) {
            view->dlg->DetachFromFrame();
            delete view;
        }
        views.clear();
        delete this;
    }
    // True only if the id was not running yet. The interval is ignored and nothing fires by
    // itself.
    bool StartTimer(int id, int) override { return timers.insert(id).second; }
    void KillTimer(int id) override { timers.erase(id); }
    bool ShowsTimeStamps() const override
    {
        // Read anew on each call, so a test can switch the setting while the frame is open.
        return GetSessionContext().settings.GetBoolSetting("ChatWindowShowTimestamp");
    }
    void ShowStatusPane(bool show) override { statusPane = show; }
    void ClearStatusPane() override {}

    RecordingView* Find(ChatDlg* dlg) const
    {
        for (RecordingView* view : views)
            if (view->dlg == dlg)
                return view;
        return nullptr;
    }

    // Owned while listed; a detached view is no longer this frame's to delete.
    std::vector<RecordingView*> views;
    std::vector<ChatDlg*> tabs;
    std::map<int, std::string> captions;
    std::map<int, int> images;
    std::set<int> timers;
    std::string title;
    int current = -1;
    bool visible = false;
    bool statusPane = false;
    int activations = 0;
};

// Local time of a day and time, seconds since 1970.
inline std::int64_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    // The tm structure counts years from 1900 and months from 0, so March 2026 becomes 126 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies on that day.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

class ChatFixture : public SignInFixture
{
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        m_now = LocalTime(2026, 3, 14, 10, 15, 0);
        // The clock reads m_now at each call, so m_now += 60 moves it from 10:15:00 to 10:16:00.
        // It holds this fixture, which is why TearDown must remove it.
        ChatDlg::SetClock([this] { return m_now; });
        SetChatFrameFactory([](bool shared) -> ChatFrame* { return new RecordingFrame(shared); });
        Preferences& settings = GetSessionContext().settings;
        settings.SetAt("ChatWindowStack", "1");
        settings.SetAt("ChatWindowShowTimestamp", "1");
        settings.SetAt("ShowPrechatDetails", "1");
        settings.SetAt("OnlyFriendsChat", "0");
        settings.SetAt("PrivateChatStart", "1");
        settings.SetAt("PrivateChatsSave", "1");
        settings.SetAt("ChatWindowClientId", "0");
        LoadContacts();
        SetMessageBoxPresenter(&m_answers);
        GetRightsManager().SetRight("APPLICATION_OBJ_PRIVATE_CHAT", "1");
        GetRightsManager().SetRight("APPLICATION_OBJ_BUSINESS_CHAT", "1");
        // These registries live as long as the process and may still hold entries of an earlier
        // test.
        VisitorsManager::Instance().Clear();
        ConversationLog::Instance().Clear();
        ChatInfoRegistry::Instance().Clear();
        ChatManager::Instance().OnProtocolState(2);
        GetSessionContext().loginInfo.accountNumber = "1001";
        // The archive of this test's home, open as after a sign-in: the process keeps one
        // database, which an earlier test closed at its end.
        EXPECT_TRUE(ReopenChatsDatabase()) << GetChatsDatabasePath();
    }

    void TearDown() override
    {
        // Comes first, while the clock, the stores and the database that closing may use are still
        // there.
        ChatManager::Instance().CloseAllChatWindows();
        ChatManager::Instance().OnProtocolState(2);
        SetChatFrameFactory(nullptr);
        ChatDlg::SetClock(nullptr);
        VisitorsManager::Instance().Clear();
        ConversationLog::Instance().Clear();
        // Its last write lands in this test's home, not in the removed folder at exit.
        ConversationLog::Instance().Flush();
        // Follows the flush, which needs the database open, and precedes the base class, which
        // ends the sign-in environment.
        CloseChatsDatabase();
        SignInFixture::TearDown();
        // Frames that were not destroyed would also spoil the count for the tests that follow.
        EXPECT_EQ(RecordingFrame::Live(), 0) << "every frame is destroyed";
    }

    // The dictionary, the own contact c1 and Bob (c2), when the store lacks them.
    static void LoadContacts()
    {
        RizerodStore& store = GetRizerodStore();
        Property field;
        // One known field stands for the whole dictionary, so the rows are added once and a
        // repeated call does nothing here.
        if (!store.FindPropertyByName(&field, "ZENTRAVO")) {
            const std::pair<const char*, const char*> rows[] = {
                {"name", "text"},   {"nick", "text"},      {"ZENTRAVO", "im"},
                {"type", "system"}, {"licence", "system"}, {"state", "system"},
                {"host", "system"}, {"ICQ", "im"},         {"settings_ICQ", "private"}};
            // Keys are given in row order as text: "1" for name, "2" for nick, "3" for ZENTRAVO,
            // up to "9".
            int key = 1;
            for (const auto& [name, type] : rows)
                store.AddDictionaryRow(std::to_string(key++), name, type, "$");
        }
        // Has to follow the dictionary, since Values() looks the field names up in it. The
        // presence of c2 stands for both contacts.
        if (!store.HasRizerod("c2")) {
            store.StoreNewRizerod("c1", Values({{"name", "Me Operator"}, {"ZENTRAVO", kOwnLogin}}),
                                  true);
            store.StoreNewRizerod("c2", Values({{"name", "Bob"}, {"ZENTRAVO", "bob@example.com"}}),
                                  true);
        }
        store.SetMyId("c1");
    }

    // Properties by field name, under the dictionary's keys.
    static Props Values(std::initializer_list<std::pair<std::string, std::string>> values)
    {
        Props props;
        const RizerodStore& store = GetRizerodStore();
        for (const auto& [name, value] : values) {
            Property field;
            if (store.FindPropertyByName(&field, name))
                props[field.key] = value;
        }
        return props;
    }

    // Runs one server line ("^" between fields, unescaped as the link hands them on)
    // through the program's handler of its code.
    void Feed(const std::string& line)
    {
        Fields fields = test::SplitServerLine(line);
        // Built at the first line fed and kept for the rest of the test.
        if (!m_table)
            m_table = std::make_unique<MessageHandlers>();
        const Message* entry = m_table->FindByCode(fields[0]);
        // A failed assertion here leaves only Feed, not the calling test, so callers still check
        // what the line should have brought about.
        ASSERT_NE(entry, nullptr) << line;
        entry->Dispatch(fields, nullptr);
    }

    // A known visitor in state 101 (chatting with this operator).
    static ResourceRef<Visitor> AddVisitor(const std::string& id, const std::string& nick)
    {
        VisitorsManager& visitors = VisitorsManager::Instance();
        ResourceRef<Visitor> visitor = visitors.FindVisitor(id, true);
        visitor->SetProperty(nick, "nick");
        visitors.AddVisitor(visitor.Get());
        // The state is set by id, so the visitor is added to the manager before.
        visitors.SetVisitorState(kVisitorChatting, id);
        return visitor;
    }

    // Null for a null chat, a chat without a frame, or a frame of another type.
    static RecordingFrame* FrameOf(ChatDlg* dlg)
    {
        return dlg ? dynamic_cast<RecordingFrame*>(dlg->GetFrame()) : nullptr;
    }
    static RecordingView* ViewOf(ChatDlg* dlg)
    {
        return dlg ? dynamic_cast<RecordingView*>(dlg->GetView()) : nullptr;
    }

    // Answers every message box with `answer`.
    class Answers final : public MessageBoxPresenter
    {
    public:
        int Show(const MessageBoxRequest& request) override
        {
            // Both lists grow together, so texts[i] and parents[i] belong to the same box.
            texts.push_back(request.text);
            parents.push_back(request.parent);
            return answer;
        }
        // A test changes this before the call to press another button.
        int answer = IDOK;
        std::vector<std::string> texts;
        std::vector<void*> parents;
    };

    static constexpr const char* kOwnLogin = "me@example.com";
    // As a member it is in place before SetUp runs and lasts until TearDown is over.
    ScopedXdgHome m_home;
    Answers m_answers;
    std::int64_t m_now = 0;
    std::unique_ptr<MessageHandlers> m_table;
};

} // namespace vexlo::test
