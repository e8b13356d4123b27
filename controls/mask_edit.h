#pragma once

// An edit box that accepts only input matching a mask: a fixed-length text whose input
// positions take one kind of character each and whose other positions are literal
// characters that the operator cannot change. Typing overwrites the input positions in
// turn; characters of the wrong kind are refused. Main thread.
//
// The mask gives one character per position. At an input position:
//   '0' a digit            '9' a digit, or left empty
//   '#' a digit, '+' or '-', or left empty
//   'L' a letter           '?' a letter, or left empty
//   'A' a letter or digit  'a' a letter or digit, or left empty
//   '&' any character but a space     'C' any character, or left empty
//   'H' a hexadecimal digit
//   '>' a letter, made upper case    '<' a letter, made lower case
// (a position is left empty by typing the prompt character there).
// The literal text has the prompt character '_' at the input positions and the literal
// characters elsewhere (for example mask "00 m : 00 s" with literal "__ m : __ s"); a
// position whose mask character is not one of the above is always literal. Without a
// literal text, every position with a mask character above is an input position.

#include "controls/edit.h"

#include <QString>

class QKeyEvent;

#include <string_view>

namespace vexlo {

class MaskEdit final : public Edit
{
    Q_OBJECT

public:
    // The prompt character that marks an input position in a literal text, and that an
    // input position not yet filled shows.
    static constexpr char kPromptChar = '_';

    explicit MaskEdit(QWidget* parent = nullptr);
    ~MaskEdit() override;

    // Sets the mask, the literal text and the default text; the edit then shows the
    // default text (the literal text when the default is empty). An empty mask takes the
    // mask away: the edit accepts any text again.
    void SetEditMask(std::string_view mask, std::string_view literal, std::string_view defaultText);

    // The same rules in the notation of QLineEdit's input masks (with ";_" for the
    // prompt), as SetEditMask applies them.
    static QString ToInputMask(std::string_view mask, std::string_view literal);

protected:
    // A typed character goes to the next input position at or after the cursor; one that
    // the position does not take is refused, rather than carried on to a later position.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Whether the input position with the mask character takes the typed character.
    static bool Accepts(QChar maskChar, QChar typed);

    QString m_defaultText;
    // The mask character of each input position; null at the literal positions.
    QString m_rules;
};

} // namespace vexlo
