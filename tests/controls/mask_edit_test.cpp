#include "controls/mask_edit.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <ostream>

using namespace vexlo;

namespace {

// Types the text into the widget key by key, as the keyboard would.
void TypeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

class MaskEditTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        vexlo::test::EnsureQApplication();
    }

    // Types into a fresh edit from its first position and gives the text it then shows.
    static QString TypeInto(const char* mask, const char* literal, const char* defaultText,
                            const char* keys)
    {
        MaskEdit edit;
        edit.SetEditMask(mask, literal, defaultText);
        edit.setCursorPosition(0);
        TypeText(&edit, QString::fromUtf8(keys));
        return edit.displayText();
    }
};

TEST_F(MaskEditTest, ShowsTheDefaultTextOrElseTheLiteral)
{
    MaskEdit edit;
    edit.SetEditMask("00 m : 00 s", "__ m : __ s", "00 m : 00 s");
    EXPECT_EQ(edit.displayText(), QStringLiteral("00 m : 00 s"));

    edit.SetEditMask("00 h : 00 m", "__ h : __ m", "");
    EXPECT_EQ(edit.displayText(), QStringLiteral("__ h : __ m"));

    edit.SetEditMask("", "", "");
    edit.setText(QStringLiteral("anything at all"));
    EXPECT_EQ(edit.text(), QStringLiteral("anything at all"));
}

struct TypingCase
{
    const char* mask;
    const char* literal;
    const char* defaultText;
    const char* keys;
    const char* shown;
};

void PrintTo(const TypingCase& c, std::ostream* os)
{
    *os << "mask [" << c.mask << "] keys [" << c.keys << "]";
}

class MaskEditTypingTest : public MaskEditTest, public ::testing::WithParamInterface<TypingCase>
{
};

TEST_P(MaskEditTypingTest, AcceptsOnlyWhatTheMaskAllows)
{
    const TypingCase& c = GetParam();
    EXPECT_EQ(TypeInto(c.mask, c.literal, c.defaultText, c.keys).toStdString(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, MaskEditTypingTest,
    ::testing::Values(
        // Digits fill the input positions in turn and jump over the literal characters.
        TypingCase{"00 m : 00 s", "__ m : __ s", "00 m : 00 s", "1234", "12 m : 34 s"},
        // Letters and signs are refused where digits go; the literal text never changes.
        TypingCase{"00 m : 00 s", "__ m : __ s", "00 m : 00 s", "a1b-2x3", "12 m : 30 s"},
        // A character that the next input position refuses is dropped, not carried on to a
        // later position that would take it.
        TypingCase{"00 m : 00 s", "__ m : __ s", "00 m : 00 s", "12s3", "12 m : 30 s"},
        // Optional positions are left empty with the prompt character.
        TypingCase{"99:99", "__:__", "", "1_2", "1_:2_"},
        // Literal characters that are rule characters elsewhere ('h') stay literal.
        TypingCase{"00 h : 00 m", "__ h : __ m", "00 h : 00 m", "0945", "09 h : 45 m"},
        // Letters only; '>' makes them upper case.
        TypingCase{"LL-00", "__-__", "", "a1bc42", "ab-42"}, TypingCase{">>", "__", "", "xy", "XY"},
        // Hexadecimal digits.
        TypingCase{"HHHH", "____", "", "1g2fZ9", "12f9"},
        // Without a literal text, every rule character is an input position.
        TypingCase{"(000)", "", "", "12a3", "(123)"}));

TEST_F(MaskEditTest, InputMaskNotationEscapesLiteralRuleCharacters)
{
    EXPECT_EQ(MaskEdit::ToInputMask("00 h : 00 m", "__ h : __ m"),
              QStringLiteral("99 \\h : 99 m;_"));
    EXPECT_EQ(MaskEdit::ToInputMask("00 m : 00 s", "__ m : __ s"), QStringLiteral("99 m : 99 s;_"));
    EXPECT_EQ(MaskEdit::ToInputMask("", "__"), QString());
}

} // namespace
