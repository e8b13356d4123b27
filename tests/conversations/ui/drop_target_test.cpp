/*
 * Sends hand-made Qt drag events to a plain widget and checks what a DropTarget passes on from
 * them and how it answers the desktop. SetUp hands a recording receiver to a DropTarget on the
 * widget; the tests then build mime data, send an entering followed by moves or a drop, and
 * compare the receiver's records with the expected ones. Nothing here runs a real drag, so each
 * test must keep the event order itself.
 */
#include "conversations/ui/drop_target.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// Notes each call as "format:text", so one string comparison checks both values. DragOver and Drop
// take the two in opposite order, but both records put the format first.
class RecordingTarget final : public IDragTarget
{
public:
    void DragEnter() override { ++entered; }
    bool DragOver(const QPoint&, int format, const std::string& text) override
    {
        over.push_back(std::to_string(format) + ":" + text);
        return takes;
    }
    void Drop(const QPoint&, const std::string& text, int format) override
    {
        drops.push_back(std::to_string(format) + ":" + text);
    }
    int entered = 0;
    // The answer DragOver gives; a test clears it to play a receiver that refuses the drag.
    bool takes = true;
    std::vector<std::string> over;
    std::vector<std::string> drops;
};

struct DropCase
{
    const char* name;
    std::vector<QString> urls;
    std::optional<QString> text;
    // The exact drops expected, in order; an empty list means the receiver must not be called.
    std::vector<std::string> drops;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in DropCase's namespace;
// without it a failing case is printed as raw bytes.
void PrintTo(const DropCase& c, std::ostream* os)
{
    *os << c.name;
}

class DropTargetTest : public ::testing::TestWithParam<DropCase>
{
protected:
    // Runs before the first fixture is built: m_widget is a member, and a QWidget needs the
    // application to exist already, so SetUp would be too late.
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void SetUp() override
    {
        auto receiver = std::make_unique<RecordingTarget>();
        // Taken before the move, which leaves receiver null. The pointer only borrows: it is valid
        // as long as the receiver handed over lives.
        m_target = receiver.get();
        new DropTarget(std::move(receiver), &m_widget);
    }

    // The desktop ends every drag it does not drop with a leave. Qt keeps the widget that
    // took the drag's entering as the target of the drops to come, until a drop or a leave;
    // a drag left open here would send a later test's drop to this widget once it is gone.
    void TearDown() override
    {
        QDragLeaveEvent leave;
        QApplication::sendEvent(&m_widget, &leave);
    }

    static std::unique_ptr<QMimeData> Data(const std::vector<QString>& urls,
                                           const std::optional<QString>& text)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> list;
        for (const QString& url : urls)
            list.push_back(QUrl(url));
        // Each format is set only when the case has it, so a text-only case carries no URL list,
        // not even an empty one.
        if (!list.isEmpty())
            data->setUrls(list);
        if (text)
            data->setText(*text);
        return data;
    }

    QWidget m_widget;
    RecordingTarget* m_target = nullptr;
};

TEST_P(DropTargetTest, DropHandsOnTheFirstFileOrTheText)
{
    const DropCase& c = GetParam();
    // The events keep only a raw pointer to this data, so it must outlive both.
    const auto data = Data(c.urls, c.text);
    // A drop follows the drag's entering, as the desktop sends them.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data.get(),
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&m_widget, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(&m_widget, &drop);
    EXPECT_EQ(m_target->drops, c.drops);
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DropTargetTest,
    ::testing::Values(
        DropCase{"three files offer the first",
                 {"file:///home/op/a.pdf", "file:///home/op/b.pdf", "file:///home/op/c.pdf"},
                 std::nullopt,
                 {"15:/home/op/a.pdf"}},
        DropCase{"text", {}, QStringLiteral("hello"), {"1:hello"}},
        DropCase{"files with their addresses as text are offered once",
                 {"file:///tmp/r.txt"},
                 QStringLiteral("file:///tmp/r.txt"),
                 {"15:/tmp/r.txt"}},
        DropCase{"a web address is no file", {"https://example.com/x"}, std::nullopt, {}}));

// TEST_F on a parameterized fixture runs once and has no parameter, so GetParam must not be called
// here.
TEST_F(DropTargetTest, DragOffersMoveOnlyWhileTheReceiverTakesIt)
{
    const auto files = Data({"file:///tmp/a.txt"}, std::nullopt);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, files.get(),
                          Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(&m_widget, &enter);
    EXPECT_EQ(m_target->entered, 1);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << "Control copies";

    QDragMoveEvent over(QPoint(6, 6), Qt::CopyAction | Qt::MoveAction, files.get(), Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&m_widget, &over);
    EXPECT_TRUE(over.isAccepted());
    EXPECT_EQ(over.dropAction(), Qt::MoveAction);

    m_target->takes = false;
    const auto text = Data({}, QStringLiteral("note"));
    QDragMoveEvent refused(QPoint(6, 6), Qt::CopyAction | Qt::MoveAction, text.get(),
                           Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&m_widget, &refused);
    EXPECT_FALSE(refused.isAccepted());
    // Two moves, two records: the refused one was still put to the receiver, and the entering
    // added none. Files are offered without their path ("15:"), text with its content.
    EXPECT_EQ(m_target->over, (std::vector<std::string>{"15:", "1:note"}));

    QMimeData nothing;
    QDragEnterEvent none(QPoint(5, 5), Qt::MoveAction, &nothing, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&m_widget, &none);
    EXPECT_FALSE(none.isAccepted()) << "neither files nor text";
}

} // namespace
