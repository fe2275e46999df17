// The event list on rendered answers: code blocks, links, find and selection on what is shown, the raw
// text switch, the operator's turns.
#include "screens/conversation/event_list_view.h"

#include "conversation_fixtures.h"
#include "conversation_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

namespace fixtures = conversationfixtures;
using conversationtest::settle;
using TargetKind = EventListItem::Target::Kind;

namespace {

const char *const richAnswer = "## 修复步骤\n"
                               "\n"
                               "先看 **登录** 的代码，详见 [文档](https://example.com/docs)。\n"
                               "\n"
                               "```bash\n"
                               "cd /srv/app && make test  # 运行全部测试，这一行很长很长很长很长很长很长很长很长很长很长很长很长很长\n"
                               "\techo done\n"
                               "```\n"
                               "\n"
                               "- 第一项\n"
                               "- 第二项\n";

class RenderedConversationTest : public testing::Test {
protected:
    void show(const SessionEventListPtr &events, QSize size = QSize(520, 600))
    {
        list.resize(size);
        list.setEvents(events);
        list.show();
        list.scheduleTailScroll();
        settle(list);
    }

    // The first point of the viewport, row by row, whose target is of `kind`.
    std::optional<QPoint> find(TargetKind kind)
    {
        for (int y = 0; y < list.viewport()->height(); y += 2) {
            for (int x = 0; x < list.viewport()->width(); x += 3) {
                if (list.targetAt(QPoint(x, y)).kind == kind)
                    return QPoint(x, y);
            }
        }
        return std::nullopt;
    }

    void click(QPoint point)
    {
        QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }

    EventListView list;
};

TEST_F(RenderedConversationTest, TheCopyButtonCopiesTheCodeExactly)
{
    show(fixtures::listOf({fixtures::assistantDelta(1, richAnswer)}));
    const std::optional<QPoint> copy = find(TargetKind::copyCode);
    ASSERT_TRUE(copy);
    QGuiApplication::clipboard()->clear();
    click(*copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("cd /srv/app && make test  # 运行全部测试，这一行很长很长很长很长很长很长很长很长很长很长很长很长很长\n"
                             "\techo done"));
    EXPECT_FALSE(list.hasSelection()) << "the button selects nothing";

    // The long line scrolls sideways inside its block instead of wrapping.
    const std::optional<QPoint> code = find(TargetKind::code);
    ASSERT_TRUE(code);
    const QImage before = list.viewport()->grab().toImage();
    QWheelEvent sideways(*code, list.viewport()->mapToGlobal(*code), QPoint(-60, 0), QPoint(-240, 0), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list.viewport(), &sideways);
    EXPECT_TRUE(sideways.isAccepted());
    EXPECT_NE(list.viewport()->grab().toImage(), before);
    EXPECT_EQ(list.distanceBelowView(), 0) << "the list itself did not move";
}

TEST_F(RenderedConversationTest, ALinkShowsItsAddressAndOpensOnClickNotOnDrag)
{
    show(fixtures::listOf({fixtures::assistantDelta(1, richAnswer)}));
    QSignalSpy opened(&list, &EventListView::linkActivated);
    const std::optional<QPoint> link = find(TargetKind::link);
    ASSERT_TRUE(link);
    EXPECT_EQ(list.targetAt(*link).link, QStringLiteral("https://example.com/docs"));

    QTest::mouseMove(list.viewport(), *link);
    EXPECT_EQ(list.viewport()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("https://example.com/docs"));

    // A drag that starts on the link selects text and opens nothing.
    QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, *link);
    QTest::mouseMove(list.viewport(), *link + QPoint(0, 60));
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, *link + QPoint(0, 60));
    EXPECT_TRUE(list.hasSelection());
    EXPECT_EQ(opened.count(), 0);

    click(*link);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.front().front().toUrl(), QUrl(QStringLiteral("https://example.com/docs")));
}

TEST_F(RenderedConversationTest, FindAndSelectionSeeTheRenderedText)
{
    show(fixtures::listOf({fixtures::userMessage(1, "请修复 **登录**"), fixtures::assistantDelta(2, richAnswer)}));
    // The operator's text is shown as written; the answer without its marks.
    list.setFindText(QStringLiteral("**"));
    ASSERT_EQ(list.search().matches().size(), 2u) << "both in the operator's own text, none in the answer";
    EXPECT_EQ(list.search().matches()[0].row, list.rows().firstRow());
    list.setFindText(QStringLiteral("登录 的代码"));
    ASSERT_EQ(list.search().matches().size(), 1u);
    const EventSearch::Match match = list.search().matches()[0];
    EXPECT_EQ(list.rowText(match.row).mid(match.start, match.length), QStringLiteral("登录 的代码"));
    list.setFindText(QString());

    list.selectAll();
    const QString selected = list.selectedText();
    EXPECT_TRUE(selected.startsWith(QStringLiteral("请修复 **登录**\n\n修复步骤\n先看 登录 的代码")));
    EXPECT_FALSE(selected.contains(QStringLiteral("```")));
    EXPECT_TRUE(selected.endsWith(QStringLiteral("第一项\n第二项")));
}

TEST_F(RenderedConversationTest, TheMenuCopiesTheMarkdownAndSwitchesToRawText)
{
    show(fixtures::listOf({fixtures::assistantDelta(1, richAnswer)}));
    QSignalSpy rawRequested(&list, &EventListView::rawTextRequested);
    const QPoint inside = list.rowRect(list.visibleRows().front().row).center();
    QStringList offered;
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction *action : menu->actions()) {
            offered << action->text();
            if (action->text() == QStringLiteral("复制为 Markdown"))
                action->trigger();
        }
        menu->close();
    });
    QContextMenuEvent request(QContextMenuEvent::Mouse, inside, list.viewport()->mapToGlobal(inside));
    QApplication::sendEvent(list.viewport(), &request);
    EXPECT_TRUE(offered.contains(QStringLiteral("显示原始文本")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(richAnswer));

    // Raw text shows the exact characters; find and selection follow.
    list.setRawText(true);
    const std::size_t row = list.visibleRows().front().row;
    EXPECT_EQ(list.rowText(row), QString::fromUtf8(richAnswer));
    list.setFindText(QStringLiteral("```"));
    EXPECT_EQ(list.search().matches().size(), 2u);
    list.setRawText(false);
    EXPECT_EQ(list.search().matches().size(), 0u) << "the search follows the switch back";
}

TEST_F(RenderedConversationTest, AGrowingAnswerLaysOutOnlyItsLastBlocksAgain)
{
    SessionEventListPtr events = fixtures::listOf({fixtures::assistantDelta(1, richAnswer)});
    show(events);
    list.setStreaming(true);
    settle(list);
    const long long before = EventListItem::layoutCount();
    qint64 seq = 1;
    for (const char *piece : {"\n| 列 | 值 |\n", "|---|", "---|\n| a | 1 |\n"}) {
        events = fixtures::appended(events, fixtures::assistantDelta(++seq, piece));
        list.followEvents(events);
        settle(list);
    }
    // Three deltas: each lays out the blocks after the list (a paragraph, then the table), not the
    // heading, paragraphs, code or list items above.
    EXPECT_LE(EventListItem::layoutCount() - before, 6);
    EXPECT_TRUE(list.rowText(list.visibleRows().front().row).endsWith(QStringLiteral("列\t值\na\t1")));
}

} // namespace
