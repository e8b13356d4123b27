/*
 * Checks two menu placeholders that rewrite the menu around them when it opens: one inserts the
 * languages after itself, the other removes a range of command ids that follow it. The tests build
 * a menu from numbered items, trigger the placeholder and compare the whole row of ids, so a lost
 * neighbour or a wrong order shows as well. The language list is global and is loaded once, before
 * the first test.
 */
#include "shell/ui/control_langs.h"

#include "controls/command_bars.h"
#include "shell/language_manager.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <string>
#include <vector>

using namespace vexlo;

namespace {

std::vector<int> Ids(const QMenu& menu)
{
    std::vector<int> ids;
    // A separator is listed as -1, so an unexpected one shows up in the comparison.
    for (const QAction* action : menu.actions())
        ids.push_back(action->isSeparator() ? -1 : CommandBarControls::GetId(action));
    return ids;
}

QAction* AddItem(QMenu& menu, int id)
{
    QAction* action = menu.addAction(QString::number(id));
    // The tests read this number back through CommandBarControls::GetId.
    action->setProperty("vexloCommandId", id);
    return action;
}

class PlaceholderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        test::EnsureQApplication();
        GetLanguageManager().EnumLanguages();
    }
};

TEST_F(PlaceholderTest, LanguageMenuOpenedTwiceShowsEachLanguageOnce)
{
    CLanguageManager& languages = GetLanguageManager();
    ASSERT_FALSE(languages.GetLanguages().empty());
    // Makes the first language the current one, which is why its item must be checked at the end.
    languages.SetLanguage(static_cast<std::uint16_t>(std::stoi(languages.GetLanguages()[0].langId)),
                          false);
    QMenu menu;
    AddItem(menu, 32779);
    auto* placeholder = new CControlLangs(&menu);
    menu.addAction(placeholder);
    AddItem(menu, 32788);

    placeholder->OnPopup(menu);
    // The menu is not rebuilt in between, so this call must replace the items of the first one
    // instead of adding a second set.
    placeholder->OnPopup(menu);

    std::vector<int> expected = {32779, CControlLangs::kId};
    // A language's id is kFirstLanguageId plus its index in the list, and the items sit between
    // the placeholder and the item that followed it.
    for (std::size_t i = 0; i < languages.GetLanguages().size(); ++i)
        expected.push_back(CControlLangs::kFirstLanguageId + static_cast<int>(i));
    expected.push_back(32788);
    EXPECT_EQ(Ids(menu), expected);
    EXPECT_FALSE(placeholder->isVisible());
    // Index 0 is item 32779 and index 1 the placeholder, so the languages start at 2.
    QAction* first = menu.actions()[2];
    EXPECT_EQ(first->text(), QString::fromStdString(languages.GetLanguages()[0].name));
    EXPECT_TRUE(first->isChecked());
}

TEST_F(PlaceholderTest, InCustomisationThePlaceholderStaysAndNoLanguageIsInserted)
{
    QMenu menu;
    auto* placeholder = new CControlLangs(&menu);
    menu.addAction(placeholder);
    placeholder->OnPopup(menu);
    // Proves that languages were inserted, so the customisation call has something to take out.
    ASSERT_GT(menu.actions().size(), 1);
    placeholder->OnPopup(menu, true);
    EXPECT_EQ(Ids(menu), std::vector<int>{CControlLangs::kId});
    EXPECT_TRUE(placeholder->isVisible());
}

TEST_F(PlaceholderTest, PanelPlaceholderClearsOnlyThePanelItemsAfterIt)
{
    QMenu menu;
    AddItem(menu, 33301); // before the placeholder: stays
    auto* placeholder = new CControlPanels(&menu);
    menu.addAction(placeholder);
    AddItem(menu, 33300);
    AddItem(menu, 33999);
    AddItem(menu, 34000);
    AddItem(menu, 33299);
    placeholder->Attach(&menu);
    // Emitting the signal runs the attached placeholder without opening a real menu.
    emit menu.aboutToShow();
    // 33300 and 33999 are removed, while their neighbours 33299 and 34000 stay. 33301 lies between
    // the removed ids but stands before the placeholder, so it stays too.
    EXPECT_EQ(Ids(menu), (std::vector<int>{33301, CControlPanels::kId, 34000, 33299}));
    EXPECT_FALSE(placeholder->isVisible());
}

} // namespace
