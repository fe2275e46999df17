/*
 * Checks how markdown becomes text, blocks and inline styles, and that the event list presents the
 * same text. A table of constructs feeds one parameterised test, which renders each source
 * directly, runs that case's own check on the blocks, then puts the source in a list and compares
 * what it shows, exposes and copies. Separate tests cover text that is still arriving, where the
 * last line may be incomplete, and the colouring of code. The colouring test needs the
 * source-highlight language definitions installed.
 */
#include "screens/conversation/event_list_view.h"
#include "screens/conversation/markdown/code_highlighter.h"
#include "screens/conversation/markdown/markdown_renderer.h"

#include "conversation_fixtures.h"
#include "conversation_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace fixtures = conversationfixtures;
using Kind = RenderedBlock::Kind;
using Style = InlineStyle::Kind;

namespace {

// What a construct must give: the text shown (what selection, find and copying see) and the blocks and
// styles that make its look.
struct MarkdownCase {
    const char *name;
    const char *markdown;
    QString text;
    std::function<void(const RenderedText &)> check;
};

// Keeps the order and the duplicates of the block's styles, so comparisons fix both.
std::vector<Style> styleKinds(const RenderedBlock &block)
{
    std::vector<Style> kinds;
    for (const InlineStyle &style : block.styles)
        kinds.push_back(style.kind);
    return kinds;
}

// Gives one entry per block, even where the marker is empty, so the result also fixes the number
// of blocks.
std::vector<QString> markers(const RenderedText &rendered)
{
    std::vector<QString> found;
    for (const RenderedBlock &block : rendered.blocks)
        found.push_back(block.marker);
    return found;
}

const MarkdownCase markdownCases[] = {
    {"Headings", "# 标题\n\n正文\n\n### 小节", QStringLiteral("标题\n正文\n小节"),
     [](const RenderedText &r) {
         ASSERT_EQ(r.blocks.size(), 3u);
         EXPECT_EQ(r.blocks[0].kind, Kind::heading);
         EXPECT_EQ(r.blocks[0].headingLevel, 1);
         EXPECT_EQ(r.blocks[1].kind, Kind::paragraph);
         EXPECT_EQ(r.blocks[2].headingLevel, 3);
     }},
    {"Emphasis", "*斜体* **粗体** ~~删除~~ `code` Vec<T>", QStringLiteral("斜体 粗体 删除 code Vec<T>"),
     [](const RenderedText &r) {
         // The angle brackets in Vec<T> are kept as text and not taken for a tag, and they add no
         // style.
         EXPECT_EQ(styleKinds(r.blocks[0]), (std::vector{Style::emphasis, Style::strong, Style::strikethrough, Style::code}));
         // Positions refer to the shown text without the asterisks: two characters and a space
         // come first, so the bold word starts at 3 and is 2 long.
         EXPECT_EQ(r.blocks[0].styles[1].start, 3);
         EXPECT_EQ(r.blocks[0].styles[1].length, 2);
     }},
    {"NestedLists", "- 一\n  - 二\n- 三\n\n3. x\n4. y", QStringLiteral("一\n二\n三\nx\ny"),
     [](const RenderedText &r) {
         // The bullet changes with depth, and the numbered list keeps its starting number 3.
         // Markers are held on the block and do not appear in the text.
         EXPECT_EQ(markers(r), (std::vector<QString>{QStringLiteral("•"), QStringLiteral("◦"), QStringLiteral("•"),
                                                     QStringLiteral("3."), QStringLiteral("4.")}));
         EXPECT_EQ(r.blocks[1].listDepth, 2);
         EXPECT_EQ(r.blocks[2].listDepth, 1);
     }},
    {"TaskList", "- [ ] 待办\n- [x] 完成", QStringLiteral("待办\n完成"),
     [](const RenderedText &r) {
         EXPECT_EQ(markers(r), (std::vector<QString>{QStringLiteral("☐"), QStringLiteral("☑")}));
     }},
    {"BlockQuote", "> 引用\n> 第二行\n\n后文", QStringLiteral("引用\n第二行\n后文"),
     [](const RenderedText &r) {
         // Both quoted lines are in block 0, with the line break kept inside it, so block 1 is the
         // paragraph after the quote.
         EXPECT_EQ(r.blocks[0].quoteDepth, 1);
         EXPECT_EQ(r.blocks[1].quoteDepth, 0);
     }},
    {"HorizontalRule", "上\n\n---\n\n下", QStringLiteral("上\n\n下"),
     [](const RenderedText &r) {
         ASSERT_EQ(r.blocks.size(), 3u);
         // The rule is a block with empty text, which is why the expected text has two newlines in
         // a row.
         EXPECT_EQ(r.blocks[1].kind, Kind::rule);
     }},
    {"Table", "| 名称 | 数量 |\n|---|--:|\n| **苹果** | 3 |", QStringLiteral("名称\t数量\n苹果\t3"),
     [](const RenderedText &r) {
         ASSERT_EQ(r.blocks.size(), 1u);
         EXPECT_EQ(r.blocks[0].kind, Kind::table);
         // A header and one row of two columns make 4 cells in a single block; its text puts tabs
         // between cells and newlines between rows.
         EXPECT_EQ(r.blocks[0].cells.size(), 4u);
         EXPECT_EQ(r.blocks[0].columnAlignment[1], Qt::AlignRight);
         EXPECT_EQ(styleKinds(r.blocks[0]), std::vector{Style::strong});
     }},
    {"FencedCode", "看：\n\n```python\nprint(\"你好\")\n    x = 1\n```", QStringLiteral("看：\nprint(\"你好\")\n    x = 1"),
     [](const RenderedText &r) {
         ASSERT_EQ(r.blocks.size(), 2u);
         EXPECT_EQ(r.blocks[1].kind, Kind::code);
         EXPECT_EQ(r.blocks[1].language, QStringLiteral("python"));
         // The argument counts code blocks, not all blocks: 0 finds the code although it is block
         // 1. The indentation is kept and the fence lines are dropped.
         EXPECT_EQ(r.codeText(0), QStringLiteral("print(\"你好\")\n    x = 1"));
     }},
    {"CodeKeepsItsTabsInsideAListItem", "1. 构建\n   ```make\n   all:\n   \tcc -o app app.c\n   ```",
     QStringLiteral("构建\nall:\n\tcc -o app app.c"),
     [](const RenderedText &r) {
         ASSERT_EQ(r.blocks.size(), 2u);
         // The code belongs to the list item, so the item's three spaces of indentation are
         // removed while the tab after them stays.
         EXPECT_EQ(r.blocks[1].listDepth, 1);
         EXPECT_EQ(r.codeText(0), QStringLiteral("all:\n\tcc -o app app.c")) << "a Makefile needs its tab";
     }},
    {"IndentedCode", "正文\n\n    make test\n", QStringLiteral("正文\nmake test"),
     [](const RenderedText &r) {
         EXPECT_EQ(r.blocks[1].kind, Kind::code);
         // Code marked only by indentation names no language.
         EXPECT_TRUE(r.blocks[1].language.isEmpty());
     }},
    {"Links", "[文档](https://example.com/d) 见 https://example.com/a 或 www.example.org",
     QStringLiteral("文档 见 https://example.com/a 或 www.example.org"),
     [](const RenderedText &r) {
         ASSERT_EQ(r.blocks[0].styles.size(), 3u);
         EXPECT_EQ(r.blocks[0].styles[0].href, QStringLiteral("https://example.com/d"));
         EXPECT_EQ(r.blocks[0].styles[1].href, QStringLiteral("https://example.com/a"));
         // The scheme is added to the target only; the text still reads as it was written.
         EXPECT_EQ(r.blocks[0].styles[2].href, QStringLiteral("http://www.example.org"));
     }},
    {"ImageAsItsAltText", "![架构图](https://example.com/a.png)", QStringLiteral("架构图"),
     [](const RenderedText &r) {
         // No picture is placed in the text: the alternative text becomes a link to the image's
         // address.
         EXPECT_EQ(styleKinds(r.blocks[0]), std::vector{Style::link});
         EXPECT_EQ(r.blocks[0].styles[0].href, QStringLiteral("https://example.com/a.png"));
     }},
    {"EntitiesAndLineBreaks", "&amp; &#x4E2D; &bogus;\n下一行", QStringLiteral("& 中 &bogus;\n下一行"),
     [](const RenderedText &r) { EXPECT_EQ(r.blocks.size(), 1u); }},
};

class MarkdownConstructTest : public testing::TestWithParam<MarkdownCase> { };

TEST_P(MarkdownConstructTest, RendersThroughTheParserIntoTheList)
{
    const MarkdownCase &c = GetParam();
    const RenderedText rendered = renderMarkdown(QString::fromUtf8(c.markdown));
    EXPECT_EQ(rendered.text, c.text);
    c.check(rendered);

    // In the list, the entry shows and exposes the rendered text, laid out at any width.
    EventListView list;
    list.resize(320, 600);
    list.setEvents(fixtures::listOf({fixtures::assistantDelta(1, c.markdown)}));
    list.show();
    // Lets the list finish its pending work before rows are read from it.
    conversationtest::settle(list);
    const auto rows = list.visibleRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(list.rowText(rows[0].row), c.text);
    EXPECT_EQ(list.accessibleText(rows[0].row), c.text);
    list.selectAll();
    // The copied text equals the rendered text, so list markers and markdown signs are not copied.
    EXPECT_EQ(list.selectedText(), c.text);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Constructs, MarkdownConstructTest, testing::ValuesIn(markdownCases),
                         [](const testing::TestParamInfo<MarkdownCase> &info) { return std::string(info.param.name); });

TEST(StreamingMarkdownTest, AnUnfinishedLineStaysPlainUnlessItIsCode)
{
    // A table's delimiter row half written: the header row stays a paragraph until the line is done.
    const RenderedText table = renderStreamingMarkdown(u"| a | b |\n|--");
    // The finished header line and the half-written line are separate paragraphs, with their pipes
    // still shown.
    ASSERT_EQ(table.blocks.size(), 2u);
    EXPECT_EQ(table.blocks[0].kind, Kind::paragraph);
    EXPECT_EQ(table.text, QStringLiteral("| a | b |\n|--"));
    EXPECT_EQ(renderStreamingMarkdown(u"| a | b |\n|---|---|\n").blocks[0].kind, Kind::table);
    // A line of dashes coming in under a paragraph does not make a heading of it for a frame.
    EXPECT_EQ(renderStreamingMarkdown(u"说明\n-").blocks[0].kind, Kind::paragraph);
    // Inside an open fence the unfinished line is code already.
    const RenderedText fence = renderStreamingMarkdown(u"```py\nx = 1\nprint");
    ASSERT_EQ(fence.blocks.size(), 1u);
    EXPECT_EQ(fence.blocks[0].kind, Kind::code);
    EXPECT_EQ(fence.codeText(0), QStringLiteral("x = 1\nprint"));
}

TEST(CodeHighlighterTest, ColoursKnownLanguagesAndLeavesTheRestPlain)
{
    CodeHighlighter &highlighter = CodeHighlighter::shared();
    ASSERT_TRUE(highlighter.available()) << "the language definitions of the source-highlight package";
    const QString code = QStringLiteral("def 问候(名字):\n    return \"你好\" + 名字  # 注释");
    const std::vector<CodeSpan> spans = highlighter.highlight(code, QStringLiteral("py"));
    // Gives the role of the first span covering the first character of the part's first
    // occurrence, or nothing where the code is plain. A span covers its start but not its end.
    const auto roleAt = [&](const QString &part) {
        const qsizetype at = code.indexOf(part);
        for (const CodeSpan &span : spans) {
            if (span.start <= at && at < span.start + span.length)
                return std::optional(span.role);
        }
        return std::optional<CodeRole>();
    };
    EXPECT_EQ(roleAt(QStringLiteral("def")), CodeRole::keyword);
    EXPECT_EQ(roleAt(QStringLiteral("return")), CodeRole::keyword);
    // The opening quote is at UTF-16 index 23, but at byte 31 in UTF-8, because the four Chinese
    // characters before it take three bytes each. Unconverted byte offsets would colour the wrong
    // text.
    EXPECT_EQ(roleAt(QStringLiteral("\"你好\"")), CodeRole::string) << "positions count UTF-16, not bytes";
    EXPECT_EQ(roleAt(QStringLiteral("# 注释")), CodeRole::comment);
    EXPECT_TRUE(highlighter.knows(QStringLiteral("TypeScript")));
    // An unknown language yields no spans, not an error, so the code can still be shown plain.
    EXPECT_TRUE(highlighter.highlight(code, QStringLiteral("no-such-language")).empty());

    // Without the language definitions, code is plain.
    CodeHighlighter missing({QStringLiteral("/nonexistent/source-highlight")});
    // This is a separate highlighter with its own search path, so the shared one keeps its
    // definitions.
    EXPECT_FALSE(missing.available());
    EXPECT_TRUE(missing.highlight(code, QStringLiteral("py")).empty());
}

} // namespace
