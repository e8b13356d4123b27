#include "controls/shared_texts.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vexlo;

namespace {

TEST(SharedTextsTest, EqualTextsShareOneCopyThatEachHolderMayChange)
{
    SharedTexts texts;
    QString first = texts.Get(QStringLiteral("Germany"));
    const QString second = texts.Get(QString::fromUtf8("Germany"));
    const QString other = texts.Get(QStringLiteral("France"));
    EXPECT_EQ(first.constData(), second.constData()) << "one copy of the characters";
    EXPECT_NE(first.constData(), other.constData());
    EXPECT_EQ(texts.GetCount(), 2);

    // A cell that changes its text gets a copy of its own; the others keep theirs.
    first[0] = QLatin1Char('X');
    EXPECT_EQ(first, QStringLiteral("Xermany"));
    EXPECT_EQ(second, QStringLiteral("Germany"));
    EXPECT_EQ(texts.Get(QStringLiteral("Germany")), QStringLiteral("Germany"));

    EXPECT_TRUE(texts.Get(QString()).isNull());
    EXPECT_TRUE(texts.Get(QStringLiteral("")).isEmpty());
    EXPECT_EQ(texts.GetCount(), 2) << "empty texts are not kept";
}

// Visitors come and go all day: the texts of the ones gone are let go, the texts rows still
// show keep their characters.
TEST(SharedTextsTest, TextsNoOneHoldsAreLetGoAndHeldOnesStay)
{
    SharedTexts texts;
    std::vector<QString> held;
    for (int i = 0; i < 5000; ++i) {
        QString text = texts.Get(QStringLiteral("host-%1.example.net").arg(i));
        if (i % 10 == 0)
            held.push_back(text);
    }
    EXPECT_LT(texts.GetCount(), 5000) << "the pool does not grow with every text ever shown";
    EXPECT_GE(texts.GetCount(), static_cast<qsizetype>(held.size()));
    for (std::size_t n = 0; n < held.size(); ++n) {
        const QString expected = QStringLiteral("host-%1.example.net").arg(n * 10);
        EXPECT_EQ(held[n], expected);
        EXPECT_EQ(texts.Get(expected).constData(), held[n].constData())
            << "a held text is still the one handed out: " << n;
    }
}

} // namespace
