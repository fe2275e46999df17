// The scripted agent that answers in Markdown, as coding agents do.
#include "agent_script.h"
#include "script_steps.h"

#include <cstdio>

namespace devserver {

namespace {

// Five modules share these evenly, 600 each. The table and the JSON block in the answer spell out
// 600 and 3000 as fixed text, so a new count has to be carried over to them by hand.
constexpr int testCount = 3000;
// The run prints 3006 lines (4 before the tests, 2 after), which makes 752 chunks of at most 4.
constexpr std::size_t linesPerOutputChunk = 4; // a few pages of the event list for the whole output
constexpr std::size_t charactersPerDelta = 32;

// What a verbose test run prints: one line per test, then the summary.
std::vector<std::string> testRunOutput()
{
    static const char *const modules[] = {"parser", "server", "cli", "storage", "auth"};
    std::vector<std::string> lines{"============================= test session starts ==============================",
                                   "platform linux -- Python 3.11.2, pytest-7.2.1, pluggy-1.0.0",
                                   "collected " + std::to_string(testCount) + " items", ""};
    char line[160];
    for (int i = 0; i < testCount; ++i) {
        // `%*s` takes the width 36 and the empty string, which gives 36 spaces. Tests go round the
        // modules: i = 1499 is case 0299 of "auth" at 1500 * 100 / 3000 = 50%. The longest line
        // has 86 characters, well within the buffer.
        std::snprintf(line, sizeof line, "tests/test_%s.py::test_case_%04d PASSED%*s[%3d%%]", modules[i % 5], i / 5,
                      36, "", (i + 1) * 100 / testCount);
        lines.emplace_back(line);
    }
    lines.emplace_back("");
    lines.push_back("============================ " + std::to_string(testCount)
                    + " passed in 9.12s =============================");
    return lines;
}

// One reply holds headings, nested and task lists, a quote, links, a table, fenced and indented
// code and an image, so a single run puts all of these before a client. Only the shortened prompt
// and the test count vary.
std::string answer(const std::string &prompt)
{
    return "## 检查结果\n\n"
           "收到：「"
        + shortenUtf8(prompt, 60)
        + "」。我查看了 `src/` 目录并运行了全部测试，**" + std::to_string(testCount)
        + " 个用例全部通过**，*没有*发现需要修改的地方，~~不必回滚~~。\n\n"
          "### 做了什么\n\n"
          "1. 列出项目目录\n"
          "2. 运行测试套件\n"
          "   - 单元测试：`pytest -q`\n"
          "   - 集成测试\n"
          "     - 数据库迁移\n"
          "     - HTTP 接口\n"
          "3. 汇总结果\n\n"
          "- [x] 运行测试\n"
          "- [ ] 更新文档\n\n"
          "> 注意：这是开发后端的脚本代理，它**不会**修改任何文件。\n"
          "> 详细说明见 [项目文档](https://example.com/docs \"开发文档\")，更新记录在 https://example.com/changelog 。\n\n"
          "| 模块 | 用例 | 通过 | 耗时 |\n"
          "|:-----|-----:|-----:|-----:|\n"
          "| parser | 600 | 600 | 1.9 s |\n"
          "| server | 600 | 600 | 2.8 s |\n"
          "| cli | 600 | 600 | 1.2 s |\n"
          "| storage | 600 | 600 | 2.0 s |\n"
          "| auth | 600 | 600 | 1.2 s |\n\n"
          "下面是相关的几段代码：\n\n"
          "```python\n"
          "def parse(text: str) -> list[str]:\n"
          "    \"\"\"把输入拆成行，去掉空行。\"\"\"\n"
          "    return [line for line in text.splitlines() if line.strip()]\n"
          "```\n\n"
          "```cpp\n"
          "#include <numeric>\n"
          "#include <vector>\n\n"
          "int sum(const std::vector<int> &values)\n"
          "{\n"
          "    return std::accumulate(values.begin(), values.end(), 0);\n"
          "}\n"
          "```\n\n"
          "```bash\n"
          "cd \"$PROJECT\" && pytest -q --maxfail=1 2>&1 | tail -n 20\n"
          "```\n\n"
          "```json\n"
          "{\n"
          "  \"passed\": 3000,\n"
          "  \"failed\": 0,\n"
          "  \"duration_seconds\": 9.12\n"
          "}\n"
          "```\n\n"
          "旧的配置写法（缩进代码块）：\n\n"
          "    [tool.pytest.ini_options]\n"
          "    addopts = \"-q\"\n\n"
          "![测试覆盖率图](https://example.com/coverage.png)\n\n"
          "---\n\n"
          "还需要我继续做什么吗？可以直接在下面输入，或在运行时发送更正。";
}

} // namespace

// Queues the whole run in the order in which it is to be told: opening, plan, two tool calls,
// answer, finish. Nothing is executed here; the test output is made up and the listing comes from
// the context. Each message and tool call gets its id from the execution's id plus a suffix of its
// own, so ids stay distinct within a run.
std::deque<ScriptStep> buildMarkdownAgentScript(const ScriptContext &context)
{
    std::deque<ScriptStep> steps;
    appendRunOpening(steps, context.executionId, context.firstExecutionOfSession);
    appendAssistantMessage(steps, context.executionId + "-plan",
                           "我先看一下**项目目录**，然后运行 `pytest -v`，最后汇总结果。", charactersPerDelta);
    // Copied because the context is read-only and an empty folder gets a placeholder line, so that
    // the listing still has output.
    std::vector<std::string> entries = context.projectEntries;
    if (entries.empty()) {
        entries.push_back("(空目录)");
    }
    appendToolCall(steps, context.executionId + "-ls", "ls -1", context.projectPath, entries, 4);
    // A fast tool: its output comes in one burst.
    appendToolCall(steps, context.executionId + "-tests", "pytest -v", context.projectPath, testRunOutput(),
                   linesPerOutputChunk, 0);
    appendAssistantMessage(steps, context.executionId + "-answer", answer(context.prompt), charactersPerDelta);
    steps.push_back(finishStep());
    return steps;
}

} // namespace devserver
