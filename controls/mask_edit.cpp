/*
 * Turns a mask and its literal text into a QLineEdit input mask, and checks typed keys before the
 * edit sees them. SetEditMask builds two views of the same mask: the input mask for the base
 * class, and m_rules for keyPressEvent, which asks Accepts about the position a key would land on.
 * Both views must decide alike which positions take input, or keys would be checked against the
 * wrong rule.
 */
#include "controls/mask_edit.h"

#include <QApplication>
#include <QKeyEvent>

namespace vexlo {

namespace {

// The input-mask notation of one input position, or nothing for a literal one.
const char* RuleOf(QChar maskChar)
{
    // Digits swap meaning between the notations: Qt's '9' demands a digit and its '0' lets the
    // position stay blank, the reverse of this mask.
    switch (maskChar.unicode()) {
    case '0':
        return "9";
    case '9':
        return "0";
    case '#':
        return "#";
    case 'L':
        return "A";
    case '?':
        return "a";
    case 'A':
        return "N";
    case 'a':
        return "n";
    case '&':
        return "X";
    case 'C':
        return "x";
    case 'H':
        return "H";
    // The '!' ends the case conversion, which would otherwise run on into the positions that
    // follow.
    case '>':
        return ">A!";
    case '<':
        return "<A!";
    default:
        return nullptr;
    }
}

// Characters that the input-mask notation reads as rules or meta characters: literal
// characters among them are escaped.
bool NeedsEscape(QChar c)
{
    static const QString kSpecial = QStringLiteral("AaNnXx90Dd#HhBb<>!;\\[]{}");
    return kSpecial.contains(c);
}

} // namespace

MaskEdit::MaskEdit(QWidget* parent) : Edit(parent)
{
    setFont(QApplication::font());
}

MaskEdit::~MaskEdit() = default;

QString MaskEdit::ToInputMask(std::string_view mask, std::string_view literal)
{
    const QString maskText = QString::fromUtf8(mask.data(), qsizetype(mask.size()));
    if (maskText.isEmpty())
        return {};
    const QString literalText = QString::fromUtf8(literal.data(), qsizetype(literal.size()));
    QString inputMask;
    for (qsizetype i = 0; i < maskText.size(); ++i) {
        const char* rule = RuleOf(maskText[i]);
        // A mask character counts as input only where the literal text shows the prompt. Mask "00
        // m : 00 s" with "__ m : __ s" gives "99 m : 99 s;_"; a literal text shorter than the mask
        // leaves the remaining positions literal.
        const bool promptHere = literalText.isEmpty() ||
                                (i < literalText.size() && literalText[i] == QChar(kPromptChar));
        if (rule && promptHere) {
            inputMask += QLatin1String(rule);
            continue;
        }
        // A literal position shows the literal text's character, else the mask's own.
        const QChar shown = i < literalText.size() ? literalText[i] : maskText[i];
        if (NeedsEscape(shown))
            inputMask += QChar('\\');
        inputMask += shown;
    }
    inputMask += QChar(';');
    inputMask += QChar(kPromptChar);
    return inputMask;
}

void MaskEdit::SetEditMask(std::string_view mask, std::string_view literal,
                           std::string_view defaultText)
{
    const QString inputMask = ToInputMask(mask, literal);
    m_rules.clear();
    if (!inputMask.isEmpty()) {
        const QString maskText = QString::fromUtf8(mask.data(), qsizetype(mask.size()));
        const QString literalText = QString::fromUtf8(literal.data(), qsizetype(literal.size()));
        for (qsizetype i = 0; i < maskText.size(); ++i) {
            const bool input = RuleOf(maskText[i]) &&
                               (literalText.isEmpty() ||
                                (i < literalText.size() && literalText[i] == QChar(kPromptChar)));
            // One entry for each shown position: escapes and case marks of the input mask take no
            // room in the text, so a cursor position indexes m_rules directly.
            m_rules += input ? maskText[i] : QChar();
        }
    }
    // The mask goes in before the text, so that setText fits the text to the new mask and not to
    // the previous one.
    setInputMask(inputMask);
    m_defaultText = QString::fromUtf8(defaultText.data(), qsizetype(defaultText.size()));
    if (m_defaultText.isEmpty())
        m_defaultText = QString::fromUtf8(literal.data(), qsizetype(literal.size()));
    setText(m_defaultText);
    setCursorPosition(0);
}

bool MaskEdit::Accepts(QChar maskChar, QChar typed)
{
    const bool empty = typed == QChar(kPromptChar);
    const bool hex = typed.isDigit() || QStringLiteral("abcdefABCDEF").contains(typed);
    // '>' and '<' take a letter of either case, as the input mask converts it afterwards.
    switch (maskChar.unicode()) {
    case '0':
        return typed.isDigit();
    case '9':
        return typed.isDigit() || empty;
    case '#':
        return typed.isDigit() || typed == QChar('+') || typed == QChar('-') || empty;
    case 'L':
    case '>':
    case '<':
        return typed.isLetter();
    case '?':
        return typed.isLetter() || empty;
    case 'A':
        return typed.isLetterOrNumber();
    case 'a':
        return typed.isLetterOrNumber() || empty;
    case '&':
        return typed.isPrint() && !typed.isSpace() && !empty;
    case 'C':
        return typed.isPrint();
    case 'H':
        return hex;
    default:
        return false;
    }
}

void MaskEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    const bool plainKey = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (!m_rules.isEmpty() && plainKey && typed.size() == 1 && typed[0].isPrint()) {
        qsizetype position = hasSelectedText() ? selectionStart() : cursorPosition();
        // Steps over literals: in "00 m : 00 s" a cursor at 2 is checked against position 7. Only
        // the check moves; the base class places the character.
        while (position < m_rules.size() && m_rules[position].isNull())
            ++position;
        if (position >= m_rules.size() || !Accepts(m_rules[position], typed[0])) {
            // Accepting the event keeps the refused key from travelling on to the parent widget.
            event->accept();
            return;
        }
    }
    Edit::keyPressEvent(event);
}

} // namespace vexlo
