#pragma once

// One copy of texts that many cells show alike. Ten thousand rows that show the same
// country, the same counter or the same address in two lists would otherwise each keep
// their own copy; a text handed out here shares its characters with every other cell that
// got the same text (the strings are implicitly shared, so a cell changed later gets its
// own copy and the others keep theirs). Texts no cell holds any longer are let go now and
// then. Main thread.

#include <QSet>
#include <QString>

namespace vexlo {

class SharedTexts
{
public:
    // The text, sharing the characters of an equal one handed out before. Empty texts are
    // handed back as they are.
    QString Get(const QString& text);
    // How many different texts are kept (for tests).
    qsizetype GetCount() const { return m_texts.size(); }

private:
    // Drops the texts that only this pool holds.
    void LetGoUnused();

    QSet<QString> m_texts;
    qsizetype m_sweepAt = 1024;
};

} // namespace vexlo
