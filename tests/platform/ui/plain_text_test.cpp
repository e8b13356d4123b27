#include "platform/ui/plain_text.h"

#include "platform/ui/commands.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/status_bar.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/label_probe.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>
#include <QToolTip>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

class PlainTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        test::WriteProbePicture(m_picture);
    }

    test::TempDir m_dir;
    const std::filesystem::path m_picture = m_dir.path() / "tall.png";
};

// What a tool tip shows of its text: Qt lays rich text out as a document.
struct Shown
{
    QString text;
    bool hasPicture = false;
    bool hasLink = false;
};

Shown ShowAsToolTip(const QString& tip)
{
    QTextDocument document;
    if (Qt::mightBeRichText(tip))
        document.setHtml(tip);
    else
        document.setPlainText(tip);
    Shown shown;
    shown.text = document.toPlainText();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            shown.hasPicture = shown.hasPicture || format.isImageFormat();
            shown.hasLink = shown.hasLink || format.isAnchor();
        }
    }
    return shown;
}

// The outside texts a tab or a menu item shows: every hostile text, and names with '&'.
std::vector<std::pair<std::string, QString>> CaptionTexts()
{
    std::vector<std::pair<std::string, QString>> texts = {
        {"Ampersand", QStringLiteral("R&D Team")},
        {"AmpersandInWord", QStringLiteral("AT&T")},
        {"DoubleAmpersand", QStringLiteral("A&&B")},
        {"TrailingAmpersand", QStringLiteral("Q&")},
    };
    for (const test::HostileText& row : test::HostileTexts())
        texts.emplace_back(row.name,
                           QString::fromUtf8(row.text.data(), qsizetype(row.text.size())));
    return texts;
}

// What a tab or menu item shows of its text: "&&" as '&'.
QString ShownCaption(QString text)
{
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// The same characters on one line: each line end and tab a blank.
QString OnOneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const char16_t c : {u'\r', u'\n', u'\t'})
        text.replace(QChar(c), QChar(u' '));
    return text;
}

} // namespace

TEST_F(PlainTextTest, TabsAndMenuItemsShowTheCharactersOnOneLineWithoutAccessKey)
{
    QTabBar tabs;
    QMenu menu;
    for (const auto& [name, original] : CaptionTexts()) {
        SCOPED_TRACE(name);
        const QString caption = platform::ui::PlainCaption(original);
        const int index = tabs.addTab(caption);
        QAction* action = menu.addAction(caption);
        for (const QString& text : {tabs.tabText(index), action->text()}) {
            EXPECT_EQ(ShownCaption(text), OnOneLine(original));
            EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << "no access key";
            EXPECT_FALSE(text.contains(u'\t')) << "nothing in the shortcut column";
        }
    }
    EXPECT_EQ(platform::ui::PlainCaption(QStringLiteral("Anna")), QStringLiteral("Anna"));
}

// The ribbon's and the status bar's tool tips and group captions take plain text: a plug-in's
// tip or description and a proxy's reply are shown as characters and read no file.
TEST_F(PlainTextTest, RibbonAndStatusBarShowTipsAndCaptionsAsTheyCame)
{
    test::FileReadWatch watch(m_picture);
    ASSERT_TRUE(watch.Valid());
    std::vector<QString> texts = {test::ProbeNick(m_picture)};
    for (const auto& [name, text] : CaptionTexts())
        texts.push_back(text);

    platform::ui::CommandRouter router;
    router.SetIdleUpdates(false);
    platform::ui::RibbonBar ribbon(router);
    platform::ui::RibbonTab* tab = ribbon.AddTab(34081, QStringLiteral("General"));
    platform::ui::StatusBar bar;
    bar.AddPane(32883, platform::ui::StatusPaneKind::Text);
    QWidget* pane = bar.findChild<QWidget*>(QStringLiteral("status_pane_32883"));
    ASSERT_NE(pane, nullptr);
    ribbon.show();
    bar.show();
    int id = 40000;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        platform::ui::RibbonGroup* group = tab->AddGroup(text);
        platform::ui::RibbonControl* control = group->AddButton(id++, QStringLiteral("Sync"));
        control->SetTooltip(text);
        EXPECT_EQ(control->GetTooltip(), text);
        bar.SetPaneTooltip(32883, text);
        EXPECT_EQ(bar.GetPaneTooltip(32883), text);
        for (QWidget* widget : {static_cast<QWidget*>(control->GetWidget()), pane}) {
            const Shown shown = ShowAsToolTip(widget->toolTip());
            EXPECT_FALSE(shown.hasPicture);
            EXPECT_FALSE(shown.hasLink);
            QToolTip::showText(widget->mapToGlobal(QPoint(1, 1)), widget->toolTip(), widget);
        }
        QLabel* caption = nullptr;
        for (QLabel* label : group->findChildren<QLabel*>())
            if (label->text() == text)
                caption = label;
        ASSERT_NE(caption, nullptr) << "the group's caption";
        EXPECT_EQ(caption->textFormat(), Qt::PlainText);
        if (text == test::ProbeNick(m_picture)) {
            EXPECT_TRUE(test::IsOneLineHigh(*caption)) << "no picture in the caption";
        }
        QApplication::processEvents();
    }
    QToolTip::hideText();
    EXPECT_FALSE(watch.Touched()) << "no tip nor caption read the picture";
}

// The fixture catches the fault: Qt's own guess reads the file and grows the label.
TEST_F(PlainTextTest, AGuessingLabelReadsThePictureTheNickNames)
{
    test::FileReadWatch watch(m_picture);
    ASSERT_TRUE(watch.Valid());
    QLabel guessing(test::ProbeNick(m_picture));
    guessing.adjustSize();
    EXPECT_FALSE(test::IsOneLineHigh(guessing));
    EXPECT_TRUE(watch.Touched());
}

TEST_F(PlainTextTest, APlainLabelStaysOneLineHighAndReadsNoFile)
{
    test::FileReadWatch watch(m_picture);
    ASSERT_TRUE(watch.Valid());
    QWidget window;
    QLabel* made = platform::ui::NewPlainLabel(test::ProbeNick(m_picture), &window);
    QLabel* later = platform::ui::NewPlainLabel(&window);
    later->setText(test::ProbeNick(m_picture));
    window.show();
    QApplication::processEvents();
    for (QLabel* label : {made, later}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        label->adjustSize();
        EXPECT_TRUE(test::IsOneLineHigh(*label));
        EXPECT_EQ(label->text(), test::ProbeNick(m_picture));
    }
    EXPECT_EQ(made->parent(), &window);
    EXPECT_FALSE(watch.Touched());
}

TEST_F(PlainTextTest, ToolTipsShowEveryHostileTextAsCharacters)
{
    test::FileReadWatch watch(m_picture);
    std::vector<std::string> texts = {test::ProbeNick(m_picture).toStdString(),
                                      "<a href='file:///etc'>open</a>", "line one\nline two"};
    for (const test::HostileText& row : test::HostileTexts())
        texts.push_back(row.text);
    for (const std::string& text : texts) {
        const QString original =
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        const Shown shown = ShowAsToolTip(platform::ui::PlainToolTip(original));
        const std::string where = text.substr(0, 40);
        EXPECT_FALSE(shown.hasPicture) << where;
        EXPECT_FALSE(shown.hasLink) << where;
        // The characters come back; a document keeps no NUL and ends lines its own way.
        QString expected = original;
        expected.replace(QChar(u'\0'), QChar(0xFFFD));
        QString seen = shown.text;
        seen.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
        expected.replace(u'\r', u'\n'); // each line end a break of its own
        seen.replace(u'\r', u'\n');
        EXPECT_EQ(seen, expected) << where;
    }
    EXPECT_FALSE(watch.Touched());
    EXPECT_TRUE(platform::ui::PlainToolTip(QString()).isEmpty());
}

TEST_F(PlainTextTest, SetPlainToolTipSetsTheEscapedTip)
{
    QWidget widget;
    platform::ui::SetPlainToolTip(&widget, QStringLiteral("<b>Anna</b>"));
    EXPECT_EQ(widget.toolTip(), platform::ui::PlainToolTip(QStringLiteral("<b>Anna</b>")));
    EXPECT_EQ(ShowAsToolTip(widget.toolTip()).text, QStringLiteral("<b>Anna</b>"));
    platform::ui::SetPlainToolTip(nullptr, QStringLiteral("x")); // no widget: nothing happens
}

// A window titled with outside text shows it character for character: before its platform
// window is made and while it shows, to the window system and to a screen reader, and reads
// back the same. Qt takes "[*]" in a title for the place of the modified mark and leaves it
// out of what shows. A title bar has one line: a line break shows as a blank.
TEST_F(PlainTextTest, AWindowTitleShowsEveryHostileTextAsItIs)
{
    struct Case
    {
        std::string name;
        std::string text;
        std::string shown; // the one-line title, when not the text itself
    };
    std::vector<Case> cases = {
        {"ModifiedMark", "[*]", {}},
        {"ModifiedMarkInside", "Anna[*]Lee", {}},
        {"ModifiedMarkTwice", "[*][*]", {}},
        {"ModifiedMarkThrice", "x [*][*][*] y", {}},
        {"ModifiedMarkApart", "[*] and [*]", {}},
        {"ModifiedMarkNested", "[[*]*]", {}},
        {"HalfMarks", "[* *] [*", {}},
        // A title is one line: every kind of line break in a nick shows as one blank.
        {"LineSeparator", "Anna\u2028Lee", "Anna Lee"},
        {"ParagraphSeparator", "Anna\u2029Lee", "Anna Lee"},
        {"NextLine", "Anna\u0085Lee", "Anna Lee"},
        {"VerticalTabAndFormFeed", "a\vb\fc", "a b c"},
        {"CrLfTwice", "a\r\n\r\nb", "a  b"},
        {"LfCr", "a\n\rb", "a  b"},
        {"BreakBesideMark", "Anna\n[*]\r\n", "Anna [*] "},
    };
    for (const test::HostileText& row : test::HostileTexts()) {
        Case& added = cases.emplace_back(Case{row.name, row.text, {}});
        if (!row.singleLine) { // the table's breaks are CR, LF and CR LF
            QString oneLine = QString::fromUtf8(row.text.data(), qsizetype(row.text.size()));
            oneLine.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
            added.shown = oneLine.toStdString();
        }
    }
    for (const auto& [name, text, shownText] : cases) {
        SCOPED_TRACE(name);
        const QString given = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        const QString title =
            shownText.empty() ? given
                              : QString::fromUtf8(shownText.data(), qsizetype(shownText.size()));
        // Titled before the platform window is made, then shown.
        QWidget before;
        platform::ui::SetPlainWindowTitle(&before, given);
        EXPECT_EQ(platform::ui::PlainWindowTitle(&before), title);
        before.winId();
        ASSERT_NE(before.windowHandle(), nullptr);
        EXPECT_EQ(before.windowHandle()->title(), title);
        if (!title.contains(QStringLiteral("[*]"))) { // nothing to mark: read back unchanged
            EXPECT_EQ(before.windowTitle(), title);
        }
        // Titled again while it shows: the platform window takes the new title as it is.
        QWidget shown;
        platform::ui::SetPlainWindowTitle(&shown, QStringLiteral("first"));
        shown.show();
        platform::ui::SetPlainWindowTitle(&shown, given);
        ASSERT_NE(shown.windowHandle(), nullptr);
        EXPECT_EQ(shown.windowHandle()->title(), title);
        EXPECT_EQ(platform::ui::PlainWindowTitle(&shown), title);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&shown);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), title);
        // The same title set twice stays the same.
        platform::ui::SetPlainWindowTitle(&shown, given);
        EXPECT_EQ(shown.windowHandle()->title(), title);
    }
    platform::ui::SetPlainWindowTitle(nullptr, QStringLiteral("x")); // no widget: nothing happens
    EXPECT_TRUE(platform::ui::PlainWindowTitle(nullptr).isEmpty());
}

TEST(IsolateDirectionTest, WrapsTextInFirstStrongIsolates)
{
    const QString override = QStringLiteral("\u202Eevil.exe");
    EXPECT_EQ(platform::ui::IsolateDirection(override),
              QStringLiteral("\u2068\u202Eevil.exe\u2069"));
    EXPECT_EQ(platform::ui::IsolateDirection(QString()), QString());
    // A name's own closing mark never ends the isolate early, and one it leaves open is
    // closed before the isolate's own closing mark.
    const struct
    {
        QString text;
        QString isolated;
    } cases[] = {
        {QStringLiteral("x\u2069\u202Eevil"), QStringLiteral("\u2068x\u202Eevil\u2069")},
        {QStringLiteral("a\u2067b"), QStringLiteral("\u2068a\u2067b\u2069\u2069")},
        {QStringLiteral("a\u2066b\u2069c\u2069"), QStringLiteral("\u2068a\u2066b\u2069c\u2069")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ui::IsolateDirection(c.text), c.isolated) << c.text.toStdString();
}

namespace {

// Whether the program's words after an isolated text read left to right where a word-wrapped
// label (a message box's) shows them: laid out as a document, a line break in the text begins
// a paragraph of its own.
bool WordsAfterReadLeftToRight(const QString& isolated, const QString& words)
{
    QTextDocument document;
    document.setPlainText(isolated + words);
    document.setTextWidth(100000);
    document.size(); // lays the document out
    const QTextBlock block = document.lastBlock();
    const QTextLayout* layout = block.layout();
    const int first = int(block.text().size() - words.size());
    if (!layout || first < 0 || block.text().mid(first) != words)
        return false;
    const QTextLine line = layout->lineForTextPosition(first);
    qreal previous = -1;
    for (int i = first; i < int(block.text().size()); ++i) {
        const qreal x = line.cursorToX(i);
        if (x <= previous)
            return false;
        previous = x;
    }
    return true;
}

} // namespace

TEST_F(PlainTextTest, AnOverrideAfterALineBreakDoesNotTurnTheWordsAfterTheIsolateAround)
{
    std::vector<std::pair<std::string, QString>> texts;
    for (const test::HostileText& row : test::HostileTexts())
        texts.emplace_back(row.name,
                           QString::fromUtf8(row.text.data(), qsizetype(row.text.size())));
    // An override, or an isolate left open, after each character that ends a paragraph.
    const std::pair<const char*, const char16_t*> breaks[] = {
        {"Lf", u"\n"},           {"CrLf", u"\r\n"},
        {"Cr", u"\r"},           {"Paragraph", u"\u2029"},
        {"NextLine", u"\u0085"}, {"FileSeparator", u"\u001C"},
    };
    for (const auto& [breakName, separator] : breaks) {
        const QString breakText = QString::fromUtf16(separator);
        const std::string suffix = std::string("After") + breakName;
        texts.emplace_back("Override" + suffix,
                           QStringLiteral("a") + breakText + QStringLiteral("\u202Eevil.exe"));
        texts.emplace_back("OpenIsolate" + suffix,
                           QStringLiteral("a") + breakText + QStringLiteral("\u2067evil.exe"));
        texts.emplace_back("OverrideInIsolate" + suffix, QStringLiteral("\u2067a") + breakText +
                                                             QStringLiteral("\u202Eb\u2069c"));
        texts.emplace_back("OverrideBefore" + suffix, QStringLiteral("\u202Eevil.exe") + breakText);
    }
    for (const auto& [name, text] : texts) {
        EXPECT_TRUE(WordsAfterReadLeftToRight(platform::ui::IsolateDirection(text),
                                              QStringLiteral(" ends here")))
            << name;
        // Every character of the text is still shown.
        QString shown = platform::ui::IsolateDirection(text);
        for (const char16_t mark : {u'\u2068', u'\u2069'})
            shown.remove(QChar(mark));
        QString plain = text;
        for (const char16_t mark : {u'\u2068', u'\u2069'})
            plain.remove(QChar(mark));
        EXPECT_EQ(shown, plain) << name;
    }
}

// Whatever the text, the elided text laid out as a word-wrapped label fits its box, and is
// the text itself or ends in an ellipsis.
TEST_F(PlainTextTest, ElideWrappedFitsTheBoxAndEndsWhatItCutsInAnEllipsis)
{
    const QFont font = QApplication::font();
    const QFontMetrics metrics(font);
    const QSize box(254, 2 * metrics.lineSpacing() + metrics.lineSpacing() / 2); // two lines
    const QString ellipsis(QChar(0x2026));
    QLabel label; // shows the texts as the popups' labels do
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setFont(font);
    struct Case
    {
        const char* name;
        QString text;
        bool whole;
    };
    std::vector<Case> cases = {
        {"short", QStringLiteral("Do you want it?"), true},
        {"two lines of their own", QStringLiteral("first\nsecond"), true},
        {"sentence",
         QStringLiteral("Operator Bob Colleague sends you the file pricelist_4711.txt. "
                        "Do you want to receive it? It is large and takes a while."),
         false},
        {"names in their own islands",
         QStringLiteral("Operator \u2068Bob Colleague\u2069 sends you the file "
                        "\u2068pricelist_4711.txt\u2069. Do you want to receive it? Soon?"),
         false},
        {"many short lines", QStringLiteral("a\nb\nc\nd\ne"), false},
        {"one huge word", QString(100000, u'W'), false},
        {"empty", QString(), true},
    };
    for (const test::HostileText& row : test::HostileTexts())
        cases.push_back(
            {row.name, QString::fromUtf8(row.text.data(), qsizetype(row.text.size())), false});
    for (const Case& c : cases) {
        const QString shown = platform::ui::ElideWrapped(c.text, font, box);
        if (c.whole) {
            EXPECT_EQ(shown, c.text) << c.name;
        } else if (shown != c.text) {
            EXPECT_TRUE(shown.endsWith(ellipsis)) << c.name << ": " << shown.left(80).toStdString();
        }
        label.setText(shown);
        EXPECT_LE(label.heightForWidth(box.width()), box.height()) << c.name;
        EXPECT_LE(label.sizeHint().width(), box.width()) << c.name;
    }
    // What is kept is the text's beginning, its own line breaks kept.
    const QString lines = platform::ui::ElideWrapped(QStringLiteral("a\nb\nc\nd\ne"), font, box);
    EXPECT_TRUE(lines.startsWith(QStringLiteral("a\nb"))) << lines.toStdString();
}

// A cell or a popup's title shows one line of whatever a visitor sent, a page title of
// megabytes among them: what is shown fits the width, is the text or its beginning with an
// ellipsis, and never ends in half of a surrogate pair.
TEST_F(PlainTextTest, ElideLineFitsTheWidthAndShowsTheBeginningOfAHugeText)
{
    const QFontMetrics metrics(QApplication::font());
    const QString ellipsis(QChar(0x2026));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case
    {
        const char* name;
        QString text;
    };
    std::vector<Case> cases = {
        {"short", QStringLiteral("Pricing page")},
        {"empty", QString()},
        {"huge word", QString(4 * 1024 * 1024, u'W')},
        {"huge sentence", QStringLiteral("Cheap flights to everywhere ").repeated(40000)},
        // An odd start puts every pair's high half at the cut.
        {"emoji", QStringLiteral("x") + emoji.repeated(100000)},
        {"zero-width marks", QStringLiteral("a") + QString(100000, QChar(0x200B))},
    };
    for (const test::HostileText& row : test::HostileTexts())
        cases.push_back({row.name, QString::fromUtf8(row.text.data(), qsizetype(row.text.size()))});
    for (const int width : {0, 1, 120, 300}) {
        for (const Case& c : cases) {
            const QString shown = platform::ui::ElideLine(c.text, metrics, width);
            EXPECT_LE(metrics.horizontalAdvance(shown), std::max(width, 0) + 1)
                << c.name << " at " << width;
            if (shown != c.text && !shown.isEmpty()) {
                EXPECT_TRUE(shown.endsWith(ellipsis)) << c.name << " at " << width;
            }
            if (!shown.isEmpty() && shown != ellipsis && c.text.size() > 100000) {
                EXPECT_TRUE(c.text.startsWith(shown.chopped(1))) << c.name << " at " << width;
            }
            if (width == 300 && c.text.size() <= 1000 &&
                metrics.horizontalAdvance(c.text) < width) {
                EXPECT_EQ(shown, c.text) << c.name; // what fits shows whole
            }
            for (qsizetype i = 0; i < shown.size(); ++i) {
                if (shown[i].isHighSurrogate()) {
                    EXPECT_TRUE(i + 1 < shown.size() && shown[i + 1].isLowSurrogate()) << c.name;
                } else if (shown[i].isLowSurrogate()) {
                    EXPECT_TRUE(i > 0 && shown[i - 1].isHighSurrogate()) << c.name;
                }
            }
        }
    }
}
