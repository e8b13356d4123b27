#include "shell/ui/news_dlg.h"

#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/tab_keys.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

namespace vexlo {
namespace {

Feed Item(const std::string& channel, const std::string& title, const std::string& link,
          const std::string& description = "About it")
{
    return Feed{-1, channel, title, description, link};
}

// The panel's lines that tell of a feed that could not be read, in order.
QStringList FailureLines(const NewsDlg& panel)
{
    QStringList texts;
    for (const QLabel* label : panel.findChildren<QLabel*>(QStringLiteral("news_feed_failure"))) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        texts << label->text();
    }
    return texts;
}

QString Told(std::uint32_t id, const std::string& url)
{
    return QString::fromStdString(FormatResString(id, IsolateText(url)));
}

class NewsDlgTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }
    void SetUp() override
    {
        m_oldOpener = SetUrlOpener([this](const std::string& address) {
            opened.push_back(address);
            return true;
        });
    }
    void TearDown() override
    {
        SetUrlOpener(m_oldOpener);
        // A reader still running posts into nothing from here on.
        GetNewsPanels().NextReload();
        GetNewsPanels().feeds.clear();
        SetNewsDownloader(nullptr);
    }

    // Reads these feeds as the News command does; the last one must be a good feed, whose
    // item shows that every feed before it has been answered (and the given number of
    // failure lines are in).
    static bool ReadFeeds(const NewsDlg& panel, std::vector<std::string> feeds,
                          qsizetype failures = 0)
    {
        GetNewsPanels().feeds = std::move(feeds);
        StartNewsReader(GetNewsPanels());
        return test::WaitFor([&] {
            QCoreApplication::sendPostedEvents();
            return !panel.GetItems().empty() && FailureLines(panel).size() >= failures;
        });
    }
    static void ServeFeeds()
    {
        SetNewsDownloader([](const std::string& url, std::string& bytes) {
            if (url == kGoodFeed) {
                bytes = "<rss><channel><title>Shop</title><item><title>Sale</title></item>"
                        "</channel></rss>";
                return true;
            }
            if (url == "https://page.example/") {
                bytes = "<html><body>Welcome</body></html>";
                return true;
            }
            return false;
        });
    }

    static constexpr const char* kGoodFeed = "https://ok.example/rss";

    std::vector<std::string> opened;

private:
    UrlOpener m_oldOpener;
};

TEST_F(NewsDlgTest, OneGroupPerChannelInOrderOfFirstAppearance)
{
    NewsDlg panel;
    for (const Feed& feed : {Item("Shop", "One", "https://x/1"), Item("Blog", "Two", "https://x/2"),
                             Item("Shop", "Three", "https://x/3")})
        ASSERT_TRUE(panel.AppendNewsItem(feed));
    EXPECT_EQ(panel.GetGroupCaptions(), (QStringList{"Shop", "Blog"}));
    EXPECT_EQ(panel.GetGroupTexts(0), (QStringList{"One", "Three"}));
    EXPECT_EQ(panel.GetGroupTexts(1), (QStringList{"Two"}));
    EXPECT_EQ(panel.GetItems()[2].index, 2);
    panel.ClearNews();
    EXPECT_TRUE(panel.GetGroupCaptions().isEmpty());
    EXPECT_TRUE(panel.GetItems().empty());
}

TEST_F(NewsDlgTest, TitleClicksExpandCollapseAndMoveTheDescription)
{
    NewsDlg panel;
    panel.AppendNewsItem(Item("Shop", "One", "https://x/1", "First"));
    panel.AppendNewsItem(Item("Shop", "Two", "https://x/2", "Second"));
    struct Step
    {
        int clicked;
        int expanded;
        QStringList texts;
    };
    const Step steps[] = {
        {0, 0, {"One", "  First", "Two"}},
        {1, 1, {"One", "Two", "  Second"}},
        {1, -1, {"One", "Two"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.clicked);
        EXPECT_EQ(panel.OnTaskPanelNotify(step.clicked), 0);
        EXPECT_EQ(panel.GetExpandedIndex(), step.expanded);
        EXPECT_EQ(panel.GetGroupTexts(0), step.texts);
    }
    EXPECT_TRUE(opened.empty());
}

TEST_F(NewsDlgTest, AClickedTitleLivesThroughItsOwnClickAndThenExpands)
{
    NewsDlg panel;
    panel.resize(300, 400);
    panel.AppendNewsItem(Item("Shop", "One", "https://x/1", "First"));
    panel.AppendNewsItem(Item("Shop", "Two", "https://x/2", "Second"));
    panel.show();
    QCoreApplication::processEvents();
    const QPointer<QLabel> title = panel.FindItemLabel(0);
    ASSERT_FALSE(title.isNull());
    // The mouse as the operator uses it: pressed and let go over the title's link.
    const QPoint at(title->fontMetrics().horizontalAdvance(QStringLiteral("One")) / 2,
                    title->height() / 2);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(at), QPointF(title->mapToGlobal(at)), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(title, &event);
        ASSERT_FALSE(title.isNull()) << "the label went while its own click was handled";
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(panel.GetExpandedIndex(), 0);
    EXPECT_EQ(panel.GetGroupTexts(0), (QStringList{"One", "  First", "Two"}));
    EXPECT_TRUE(title.isNull()) << "the panel was built again";
}

TEST_F(NewsDlgTest, ADescriptionClickOpensTheLinkOnlyWhenThereIsOne)
{
    NewsDlg panel;
    panel.AppendNewsItem(Item("Shop", "Linked", "https://x/sale"));
    panel.AppendNewsItem(Item("Shop", "Unlinked", ""));
    panel.OnTaskPanelNotify(0);
    QLabel* description = panel.FindItemLabel(NewsPanel::kMaxItems);
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->textFormat(), Qt::RichText); // a link
    EXPECT_EQ(panel.OnTaskPanelNotify(NewsPanel::kMaxItems), 1);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://x/sale"}));

    panel.OnTaskPanelNotify(1);
    QLabel* plain = panel.FindItemLabel(NewsPanel::kMaxItems + 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->textFormat(), Qt::PlainText);
    EXPECT_EQ(panel.OnTaskPanelNotify(NewsPanel::kMaxItems + 1), 0);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(NewsDlgTest, TheItemThatWouldReachTheDescriptionIdsIsRefused)
{
    NewsDlg panel;
    for (int i = 0; i < NewsPanel::kMaxItems; ++i)
        ASSERT_TRUE(panel.AppendNewsItem(Item("Many", "T" + std::to_string(i), "https://x/")));
    EXPECT_FALSE(panel.AppendNewsItem(Item("Many", "One too many", "https://x/")));
    EXPECT_EQ(panel.GetItems().size(), static_cast<std::size_t>(NewsPanel::kMaxItems));
    // The first item's title stays a title: clicking it expands it.
    panel.OnTaskPanelNotify(0);
    EXPECT_EQ(panel.GetExpandedIndex(), 0);
}

// The operator chose News: a feed that shows nothing is named in the panel with the reason,
// and the next reading starts without the old lines.
TEST_F(NewsDlgTest, AFeedThatCannotBeReadIsToldInThePanel)
{
    NewsDlg panel;
    ServeFeeds();
    ASSERT_TRUE(
        ReadFeeds(panel, {"https://down.example/feed", "https://page.example/", kGoodFeed}, 2));
    const QStringList lines = FailureLines(panel);
    EXPECT_EQ(lines, (QStringList{Told(61467, "https://down.example/feed"),
                                  Told(61468, "https://page.example/")}));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("https://down.example/feed")));
    EXPECT_EQ(panel.GetGroupCaptions(), QStringList{"Shop"});

    ASSERT_TRUE(ReadFeeds(panel, {kGoodFeed}));
    EXPECT_TRUE(FailureLines(panel).isEmpty());
}

// Feed addresses come from the account's and the operator's profiles: a failed one is shown
// as the same characters on one plain line, never as markup, a link or a second line (a line
// end, tab or NUL, which no address holds, shows as a blank).
TEST_F(NewsDlgTest, AFailedFeedsAddressIsShownAsItIsOnOneLine)
{
    NewsDlg panel;
    ServeFeeds();
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(ReadFeeds(panel, {row.text, kGoodFeed}, 1));
        std::string shown = row.text;
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20)
                c = ' ';
        const QStringList lines = FailureLines(panel);
        EXPECT_EQ(lines, QStringList{Told(61467, shown)});
        ASSERT_EQ(lines.size(), 1);
        for (const QChar c : {QChar('\n'), QChar('\r'), QChar(QChar::Null)})
            EXPECT_FALSE(lines[0].contains(c));
    }
}

// A feed's channel, title and description are laid out in the panel's width, whatever they
// hold: a word of thousands of letters is cut at the panel's edge, and never makes the
// panel as wide as the word, every other item with it.
TEST_F(NewsDlgTest, FeedTextsStayWithinThePanelsWidth)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        NewsDlg panel;
        panel.resize(300, 400);
        panel.AppendNewsItem(Item(row.text, row.text, "https://x.example/1", row.text));
        panel.AppendNewsItem(Item("Shop", "Next", "", row.text));
        panel.show();
        const QScrollArea* scroll = panel.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // Closed, the description of the item with a link (shown as a link), and the
        // description without one (shown as text).
        for (const int clicked : {-1, 0, 1}) {
            SCOPED_TRACE(clicked);
            if (clicked >= 0)
                panel.OnTaskPanelNotify(clicked);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            const int width = scroll->viewport()->width();
            EXPECT_LE(scroll->widget()->width(), width);
            for (const QLabel* label : panel.findChildren<QLabel*>())
                EXPECT_LE(label->width(), width) << label->text().left(40).toStdString();
        }
    }
}

// The lines of a description (its paragraphs and line breaks as the feed's page had them)
// show as lines, whether the description is a link to the item's page or plain text.
TEST_F(NewsDlgTest, ADescriptionShowsItsLinesWithOrWithoutALink)
{
    const std::string descriptions[] = {
        "First paragraph.\nSecond <b>paragraph</b> & more.",
        "One\r\nTwo\rThree\n\nFive",
        "Only one line",
    };
    for (const std::string& description : descriptions) {
        SCOPED_TRACE(description);
        QString expected = QString::fromStdString(description);
        expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        for (const char* link : {"https://x.example/1", ""}) {
            SCOPED_TRACE(link);
            NewsDlg panel;
            panel.AppendNewsItem(Item("Shop", "One", link, description));
            panel.OnTaskPanelNotify(0);
            const QLabel* label = panel.FindItemLabel(NewsPanel::kMaxItems);
            ASSERT_NE(label, nullptr);
            QTextDocument shown;
            if (label->textFormat() == Qt::RichText)
                shown.setHtml(label->text());
            else
                shown.setPlainText(label->text());
            EXPECT_EQ(shown.toPlainText().toStdString(), expected.toStdString());
        }
    }
}

// By keyboard alone: Tab reaches each item's link in order, Enter on a title shows or hides
// its description with the focus kept on that title (the panel is built anew), and Enter
// on a description opens the item's page.
TEST_F(NewsDlgTest, ItemsAreReachedByTabAndUsedWithEnter)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Before"), &window);
    layout->addWidget(before);
    auto* panel = new NewsDlg(&window);
    layout->addWidget(panel);
    panel->AppendNewsItem(Item("Shop", "One", "https://x/1", "First"));
    panel->AppendNewsItem(Item("Shop", "Two", "https://x/2", "Second"));
    window.resize(300, 400);
    window.show();
    window.activateWindow();
    before->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), before);
    // The scroll area around the items may take one Tab of its own.
    for (int presses = 0; presses < 3 && QApplication::focusWidget() != panel->FindItemLabel(0);
         ++presses)
        test::TypeTab(QApplication::focusWidget());
    ASSERT_EQ(QApplication::focusWidget(), panel->FindItemLabel(0)) << "the first title by Tab";

    enum class Key { Tab, Backtab, Enter };
    struct Step
    {
        const char* name;
        Key key;
        int focused; // the item id whose label has the focus afterwards
        int expanded;
        std::vector<std::string> opened;
    };
    const std::string first = "https://x/1";
    const Step steps[] = {
        {"Enter on the first title", Key::Enter, 0, 0, {}},
        {"Tab to its description", Key::Tab, NewsPanel::kMaxItems, 0, {}},
        {"Enter on the description", Key::Enter, NewsPanel::kMaxItems, 0, {first}},
        {"Tab to the second title", Key::Tab, 1, 0, {first}},
        {"Enter on the second title", Key::Enter, 1, 1, {first}},
        {"Shift+Tab to the first title", Key::Backtab, 0, 1, {first}},
        {"Enter on the first title again", Key::Enter, 0, 0, {first}},
        {"Enter on the open title", Key::Enter, 0, -1, {first}},
        // Into items that had the focus before, without building them anew between.
        {"Tab to the second title once more", Key::Tab, 1, -1, {first}},
        {"Shift+Tab back to the first title", Key::Backtab, 0, -1, {first}},
        {"Tab to the second title again", Key::Tab, 1, -1, {first}},
        {"Enter on it", Key::Enter, 1, 1, {first}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        if (step.key == Key::Enter) {
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent enter(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
                QApplication::sendEvent(focus, &enter);
            }
        } else {
            test::TypeTab(focus, step.key == Key::Backtab);
        }
        // The click is answered after it, and the items built anew show after that.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QLabel* expected = panel->FindItemLabel(step.focused);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), expected);
        EXPECT_EQ(panel->GetExpandedIndex(), step.expanded);
        EXPECT_EQ(opened, step.opened);
    }
}

// A reload clears the panel while the operator's focus may be on one of its items: the focus
// stays in the panel (the next Tab reaches the first item read anew), and a focus elsewhere
// in the window is left where it is.
TEST_F(NewsDlgTest, AReloadKeepsTheFocusInThePanel)
{
    struct Case
    {
        const char* name;
        int focused; // the item id whose label has the focus, or -1 for the button before
    };
    const Case cases[] = {
        {"on a title", 1},
        {"on an open description", NewsPanel::kMaxItems},
        {"outside the panel", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QPushButton(QStringLiteral("Before"), &window);
        layout->addWidget(before);
        auto* panel = new NewsDlg(&window);
        layout->addWidget(panel);
        layout->addWidget(new QPushButton(QStringLiteral("After"), &window));
        panel->AppendNewsItem(Item("Shop", "One", "https://x/1", "First"));
        panel->AppendNewsItem(Item("Shop", "Two", "https://x/2", "Second"));
        panel->OnTaskPanelNotify(0);
        window.resize(300, 400);
        window.show();
        window.activateWindow();
        QWidget* focus =
            c.focused < 0 ? static_cast<QWidget*>(before) : panel->FindItemLabel(c.focused);
        ASSERT_NE(focus, nullptr);
        focus->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), focus);

        panel->ClearNews();
        panel->AppendNewsItem(Item("Shop", "Three", "https://x/3"));
        QCoreApplication::processEvents();
        if (c.focused < 0) {
            EXPECT_EQ(QApplication::focusWidget(), before);
            continue;
        }
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr) << "the focus is nowhere";
        EXPECT_TRUE(panel->isAncestorOf(now));
        for (int presses = 0; presses < 2 && QApplication::focusWidget() != panel->FindItemLabel(0);
             ++presses)
            test::TypeTab(QApplication::focusWidget());
        EXPECT_EQ(QApplication::focusWidget(), panel->FindItemLabel(0));
    }
}

TEST_F(NewsDlgTest, APanelIsInTheRegistryForItsLifetime)
{
    NewsPanel* address = nullptr;
    {
        NewsDlg panel;
        address = &panel;
        ASSERT_FALSE(GetNewsPanels().panels.empty());
        EXPECT_EQ(GetNewsPanels().panels.front(), address);
    }
    for (NewsPanel* panel : GetNewsPanels().panels)
        EXPECT_NE(panel, address);
}

} // namespace
} // namespace vexlo
