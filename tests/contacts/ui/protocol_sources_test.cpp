// The network's protocol plug-in as a source of the import and search windows: asked for its
// list, it reports each contact through the host service "AddBuddyInfo" (a contact reported
// while the import window is closed opens it, and "ShowImportDialog" raises the open one);
// asked to search, it hands its results to the search window.

#include "contacts/rizerod_import_readers.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/import_rizerods_dlg.h"
#include "contacts/ui/search_rizerods_dlg.h"
#include "core/message_box.h"
#include "core/protocol_services.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "tests/core/plugins/plugin_test_support.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

std::vector<std::string> Names(const QTreeWidget& list)
{
    std::vector<std::string> names;
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        names.push_back(list.topLevelItem(row)->text(1).toStdString());
    return names;
}

// A protocol plug-in as a source: asked for its list, it reports each contact through the
// host service "AddBuddyInfo".
class ImportFromProtocolTest : public test::PluginHostFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        PluginHostFixture::SetUp();
        RegisterProtocolServices();
        const std::filesystem::path root = m_temp.path();
        PluginManager::Folders folders;
        folders.programPlugins = (root / "Plugins").string() + "/";
        folders.program = root.string() + "/";
        folders.userPlugins = (root / "data" / "Plugins").string() + "/";
        folders.tempPlugins = (root / "data" / "Temp" / "Plugins").string() + "/";
        folders.phone = (root / "data" / "Phone").string() + "/";
        folders.tempPhone = (root / "data" / "Temp" / "Phone").string() + "/";
        for (const std::string* folder : {&folders.programPlugins, &folders.userPlugins,
                                          &folders.tempPlugins, &folders.phone, &folders.tempPhone})
            std::filesystem::create_directories(*folder);
        GetPluginManager().LoadAllPlugins(
            [this](int id, const std::string& path) -> std::unique_ptr<Plugin> {
                auto plugin = std::make_unique<test::RecordingProtocolPlugin>(u"VEXLO");
                plugin->Create(id, plugin.get(), path);
                m_protocol = plugin.get();
                return plugin;
            },
            folders);
        ASSERT_NE(m_protocol, nullptr);
        m_protocol->onCommand = [this](const test::RecordingProtocolPlugin::Command& command) {
            if (command.name == u"SearchRizerods") {
                m_searches.emplace_back(reinterpret_cast<const char16_t*>(command.value),
                                        command.data);
                // Both searches find the same person on the network.
                SearchRizerodsDlg* search = GetSearchRizerodsDlg();
                if (search) {
                    Props found;
                    SetPropByFieldName("Ola Nowak", "name", found);
                    SetPropByFieldName("5001", "VEXLO", found);
                    search->AddResult("VEXLO", "VEXLO5001", found);
                    search->OnSearchFinished();
                }
                return 1;
            }
            if (command.name != u"ImportRizerodList")
                return 0;
            for (const BuddyInfoRecord& buddy : m_list) {
                BuddyInfoRecord copy = buddy;
                m_protocol->CallHost(u"AddBuddyInfo", 0, reinterpret_cast<std::uintptr_t>(&copy));
            }
            return 1;
        };
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("2", "VEXLO", "im", "$");
        store.AddDictionaryRow("3", "group", "group", "$");
        store.AddDictionaryRow("4", "ZENTRAVO", "im", "$");
        InstallImportRizerodsDlg();
    }

    void TearDown() override
    {
        CloseImportRizerodsDlgs();
        platform::PumpMessages();
        SetImportWindowOpener(nullptr);
        delete GetSearchRizerodsDlg();
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
        PluginHostFixture::TearDown();
    }

    test::TempDir m_temp;
    test::RecordingProtocolPlugin* m_protocol = nullptr;
    std::vector<std::pair<std::u16string, std::uintptr_t>> m_searches;
    std::vector<BuddyInfoRecord> m_list = {
        {sizeof(BuddyInfoRecord), nullptr, u"5001", u"", u"Ola", u"Friends"},
        {sizeof(BuddyInfoRecord), nullptr, u"5002", u"Piotr K.", u"piotr", nullptr},
    };
};

TEST_F(ImportFromProtocolTest, ThePreselectedProtocolSendsItsListIntoTheWindow)
{
    ASSERT_NE(OpenImportRizerodsDlg("VEXLO"), nullptr);
    ImportRizerodsDlg* dialog = GetOpenImportRizerodsDlg();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetSourceIds(), (std::vector<std::string>{"VEXLO", kImportFileSource}));
    EXPECT_EQ(dialog->GetSource(), "VEXLO");
    dialog->OnImport();
    ASSERT_EQ(m_protocol->commands.size(), 1u);
    EXPECT_EQ(m_protocol->commands[0].name, u"ImportRizerodList");
    EXPECT_FALSE(dialog->GetImportButton()->isEnabled()) << "until the plug-in had its time";
    EXPECT_EQ(Names(*dialog->GetImportedList()), (std::vector<std::string>{"Ola", "Piotr K."}));
    const Props* ola = dialog->FindImported("0");
    ASSERT_NE(ola, nullptr);
    EXPECT_EQ(*ola, (Props{{"1", "Ola"}, {"2", "5001"}, {"3", "Friends"}}));

    // A new "Import" starts over.
    dialog->OnImport();
    EXPECT_EQ(dialog->GetImportedList()->topLevelItemCount(), 2);

    // A contact reported while the window is closed opens it again.
    dialog->CloseWindow();
    EXPECT_EQ(FindImportRizerodsDlg(), nullptr);
    BuddyInfoRecord late{sizeof(BuddyInfoRecord), nullptr, u"5003", u"Rita", u"", nullptr};
    EXPECT_EQ(m_protocol->CallHost(u"AddBuddyInfo", 0, reinterpret_cast<std::uintptr_t>(&late)), 0);
    ImportRizerodsDlg* reopened = GetOpenImportRizerodsDlg();
    ASSERT_NE(reopened, nullptr);
    EXPECT_NE(reopened, dialog);
    EXPECT_EQ(reopened->GetSource(), "VEXLO");
    EXPECT_EQ(Names(*reopened->GetImportedList()), std::vector<std::string>{"Rita"});
    EXPECT_EQ(m_protocol->CallHost(u"ShowImportDialog", 0, 0), 0);
    EXPECT_EQ(GetOpenImportRizerodsDlg(), reopened) << "raised, not made again";
}

// A plug-in relays another network's list, text any user of that network chose: each name,
// address and group is listed and stored as the characters sent, on one line, names cut to
// 256 characters and groups to 128; a contact whose address is too long to be one is not
// offered, and the operator is told so once.
TEST_F(ImportFromProtocolTest, RelayedContactsAreListedAsBoundedLines)
{
    class RecordingBoxes final : public MessageBoxPresenter
    {
    public:
        RecordingBoxes() { SetMessageBoxPresenter(this); }
        ~RecordingBoxes() override { SetMessageBoxPresenter(nullptr); }
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            return platform::IDOK;
        }
        std::vector<std::string> texts;
    } boxes;
    ASSERT_NE(OpenImportRizerodsDlg("VEXLO"), nullptr);
    ImportRizerodsDlg* dialog = GetOpenImportRizerodsDlg();
    ASSERT_NE(dialog, nullptr);

    // What the host receives: the text up to its first NUL, as UTF-16 (the plug-in's form).
    const auto sent = [](const std::string& text) {
        return std::u16string(platform::Utf8ToUtf16(text).c_str());
    };
    // The same characters on one line, cut to at most that many characters.
    const auto line = [](const std::u16string& text, std::size_t characters) {
        std::u16string shown = text.substr(0, characters);
        for (char16_t& c : shown) {
            if (c == u'\r' || c == u'\n')
                c = u' ';
        }
        return platform::Utf16ToUtf8(shown);
    };
    struct Case
    {
        std::string what;
        std::u16string address;
        std::u16string name;
        std::u16string group;
        bool offered;
    };
    std::vector<Case> cases;
    for (const test::HostileText& row : test::HostileTexts()) {
        const std::u16string text = sent(row.text);
        cases.push_back({row.name, text, text, text, platform::Utf16ToUtf8(text).size() <= 256});
    }
    const std::u16string megabyte(1024 * 1024, u'W');
    cases.push_back({"a name and group of a megabyte with line breaks", u"5001",
                     u"Ola\r\nNowak" + megabyte, u"\n" + megabyte, true});
    cases.push_back({"an address of a megabyte", megabyte, u"Zed", u"Friends", false});
    cases.push_back({"an address of 257 letters", std::u16string(257, u'7'), u"Yo", u"", false});

    std::size_t listed = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        BuddyInfoRecord buddy{sizeof(BuddyInfoRecord), nullptr, test.address.c_str(),
                              test.name.c_str(),       u"",     test.group.c_str()};
        EXPECT_EQ(
            m_protocol->CallHost(u"AddBuddyInfo", 0, reinterpret_cast<std::uintptr_t>(&buddy)),
            test.offered ? 0 : 1);
        ASSERT_EQ(dialog->GetImportedList()->topLevelItemCount(),
                  static_cast<int>(listed + (test.offered ? 1 : 0)));
        if (!test.offered)
            continue;
        const std::string name = line(test.name, 256);
        const QString key = QString::number(listed);
        const QList<QTreeWidgetItem*> rows =
            dialog->GetImportedList()->findItems(key, Qt::MatchExactly, 0);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0]->text(1).toStdString(), name);
        Props expected{{"1", name}, {"2", line(test.address, 256)}};
        if (!test.group.empty())
            expected["3"] = line(test.group, 128);
        const Props* stored = dialog->FindImported(std::to_string(listed));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(*stored, expected);
        ++listed;
    }
    // Told once the plug-in's report has returned, once for all left out.
    EXPECT_TRUE(boxes.texts.empty());
    QApplication::processEvents();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{FormatResString(61578, IsolateText("VEXLO"))});
}

// A plug-in that reports more contacts than one import lists (a huge or endless list) fills
// the list up to the bound only; the rest is refused and, once its report has returned, the
// operator hears how many were left out.
TEST_F(ImportFromProtocolTest, AListLongerThanTheBoundIsListedToItAndTold)
{
    class RecordingBoxes final : public MessageBoxPresenter
    {
    public:
        RecordingBoxes() { SetMessageBoxPresenter(this); }
        ~RecordingBoxes() override { SetMessageBoxPresenter(nullptr); }
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            return platform::IDOK;
        }
        std::vector<std::string> texts;
    } boxes;
    std::vector<std::u16string> numbers;
    for (std::size_t n = 0; n < kMostImportedRizerods + 2; ++n)
        numbers.push_back(platform::Utf8ToUtf16(std::to_string(10000 + n)));
    m_list.clear();
    for (const std::u16string& number : numbers)
        m_list.push_back(
            {sizeof(BuddyInfoRecord), nullptr, number.c_str(), number.c_str(), u"", nullptr});
    std::vector<int> answers;
    m_protocol->onCommand = [&](const test::RecordingProtocolPlugin::Command& command) {
        if (command.name != u"ImportRizerodList")
            return 0;
        for (const BuddyInfoRecord& buddy : m_list) {
            BuddyInfoRecord copy = buddy;
            answers.push_back(
                m_protocol->CallHost(u"AddBuddyInfo", 0, reinterpret_cast<std::uintptr_t>(&copy)));
        }
        return 1;
    };
    ASSERT_NE(OpenImportRizerodsDlg("VEXLO"), nullptr);
    ImportRizerodsDlg* dialog = GetOpenImportRizerodsDlg();
    ASSERT_NE(dialog, nullptr);
    dialog->OnImport();
    EXPECT_EQ(static_cast<std::size_t>(dialog->GetImportedList()->topLevelItemCount()),
              kMostImportedRizerods);
    ASSERT_EQ(answers.size(), kMostImportedRizerods + 2);
    EXPECT_EQ(answers[kMostImportedRizerods - 1], 0);
    EXPECT_EQ(answers[kMostImportedRizerods], 1);
    EXPECT_EQ(answers[kMostImportedRizerods + 1], 1);
    EXPECT_TRUE(boxes.texts.empty());
    QApplication::processEvents();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].rfind("2 more contacts were left out: one import lists at most " +
                                       std::to_string(kMostImportedRizerods) + " contacts.",
                                   0),
              0u)
        << boxes.texts[0];
}

TEST_F(ImportFromProtocolTest, TheOnlineNetworkIsSearchedWithTheUnchangedText)
{
    // Offline: only the directory, and neither box can be changed.
    SearchRizerodsDlg* offline = ShowSearchRizerodsDialog(nullptr);
    EXPECT_FALSE(offline->GetVexlonetBox()->isChecked());
    EXPECT_FALSE(offline->GetVexlonetBox()->isEnabled());
    EXPECT_FALSE(offline->GetOwnDirectoryBox()->isEnabled());
    delete offline;

    m_protocol->SetState(kProtocolConnected);
    SearchRizerodsDlg* dialog = ShowSearchRizerodsDialog(nullptr);
    ASSERT_TRUE(dialog->GetVexlonetBox()->isChecked());
    dialog->GetOwnDirectoryBox()->setChecked(false);
    dialog->GetQueryBox()->setText(QStringLiteral("ola nowak"));
    dialog->OnFind();
    const std::vector<std::pair<std::u16string, std::uintptr_t>> expected = {{u"ola nowak", 0},
                                                                             {u"ola nowak", 1}};
    EXPECT_EQ(m_searches, expected);
    ASSERT_EQ(dialog->GetResults()->topLevelItemCount(), 1) << "the person found twice, once";
    EXPECT_EQ(dialog->GetResults()->topLevelItem(0)->text(SearchRizerodsDlg::kLogin).toStdString(),
              "5001");
    // Not a contact, no own-network id: the new contact's id is made from the network's.
    dialog->SelectRow(0);
    Props properties;
    std::string id;
    std::string protocol;
    bool isNew = false;
    ASSERT_TRUE(dialog->ReadSelectedResult(properties, id, protocol, isNew));
    EXPECT_EQ(id, "VEXLO:5001");
    EXPECT_EQ(protocol, "VEXLO");
    EXPECT_TRUE(isNew);
    EXPECT_EQ(GetPropByFieldName("name", properties), "Ola Nowak");
}

} // namespace
} // namespace vexlo
