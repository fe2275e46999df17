/*
 * Composes one run of a made-up history from the shared step builders and fits it to a step
 * budget. The run number selects the prompt, the answer's code language and the figures, so a
 * history varies but can be reproduced. seededRun first builds the whole run, then cuts its tail
 * and puts the finishing step last.
 */
#include "seeded_history.h"

#include "script_steps.h"

#include <array>

namespace devserver {

namespace {

constexpr std::size_t tableEveryRuns = 10;

const std::array<const char *, 5> prompts = {
    "看一下登录接口为什么偶尔返回 500", "给解析器加上对空行的处理", "把配置读取改成支持环境变量",
    "整理一下 README 里的构建步骤", "为存储层补充单元测试",
};

const std::array<const char *, 4> languages = {"python", "cpp", "bash", "json"};

std::string codeBlock(const std::string &language, std::size_t runNumber)
{
    const std::string n = std::to_string(runNumber);
    if (language == "python") {
        return "```python\ndef handle_" + n + "(request):\n    if not request.body:\n        return 400\n    return 200\n```\n";
    }
    if (language == "cpp") {
        return "```cpp\nint handle" + n + "(const Request &request)\n{\n    return request.body.empty() ? 400 : 200;\n}\n```\n";
    }
    if (language == "bash") {
        return "```bash\nmake test TEST_FILTER=case_" + n + " 2>&1 | tail -n 5\n```\n";
    }
    // Serves "json" and also any language not matched above.
    return "```json\n{\"run\": " + n + ", \"passed\": 42, \"failed\": 0}\n```\n";
}

std::string markdownAnswer(std::size_t runNumber)
{
    std::string text = "### 第 " + std::to_string(runNumber)
        + " 轮的结果\n\n改动集中在 `src/handler.cc`，**测试全部通过**。\n\n"
          "1. 找到问题\n   - 空请求体没有检查\n   - 错误码写成了 *500*\n2. 修改并补充测试\n\n"
        + codeBlock(languages[runNumber % languages.size()], runNumber);
    // Run 10 gets a table after a bash block, run 20 after a python one. The leading line break
    // leaves a blank line between the code block and the table.
    if (runNumber % tableEveryRuns == 0) {
        text += "\n| 文件 | 新增 | 删除 |\n|:--|--:|--:|\n| src/handler.cc | 12 | 3 |\n| tests/handler_test.cc | 40 | 0 |\n";
    }
    return text + "\n> 需要的话我可以继续整理相关文档。";
}

std::string plainAnswer(std::size_t runNumber)
{
    return "第 " + std::to_string(runNumber)
        + " 轮完成：改动集中在 src/handler.cc，空请求体现在返回 400，相关测试全部通过，没有其他文件需要修改。";
}

} // namespace

SeededRun seededRun(std::size_t runNumber, const std::string &executionId, const std::string &projectPath,
                    std::size_t budget, bool markdown)
{
    SeededRun run;
    // The remainder starts at 1 for the first run, so run 1 takes the second prompt and run 5 the
    // first.
    run.prompt = std::string(prompts[runNumber % prompts.size()]) + "（第 " + std::to_string(runNumber) + " 轮）";
    std::deque<ScriptStep> &steps = run.steps;
    appendRunOpening(steps, executionId, runNumber == 1);
    appendAssistantMessage(steps, executionId + "-plan", "我先读一下相关代码，再运行测试确认问题。", 20);
    appendToolCall(steps, executionId + "-test", "make test", projectPath,
                   {"[ 33%] Building CXX object src/handler.cc.o", "[ 66%] Linking CXX executable handler_test",
                    "[100%] Running tests", "42 tests passed"},
                   2);
    // Input tokens cycle with the run number: 4013 for run 1, 5287 for run 99, 4000 for run 100.
    // Taking the remainder before the cast keeps the value within int.
    steps.push_back({"status",
                     Json{{"code", "codex_app_server_notification"},
                          {"method", "thread/tokenUsage/updated"},
                          {"input_tokens", 4000 + 13 * static_cast<int>(runNumber % 100)},
                          {"output_tokens", 600}}});
    // Larger pieces for Markdown keep its longer text from using up as many steps of the budget.
    appendAssistantMessage(steps, executionId + "-answer", markdown ? markdownAnswer(runNumber) : plainAnswer(runNumber),
                           markdown ? 48 : 20);
    ScriptStep end = finishStep();
    end.payload["elapsed_seconds"] = 20 + static_cast<int>(runNumber % 40);
    // Zero needs its own case, since `budget - 1` would wrap around to a huge unsigned size.
    if (budget == 0) {
        steps.clear();
    } else if (steps.size() + 1 > budget) {
        steps.resize(budget - 1);
    }
    if (budget > 0) {
        steps.push_back(std::move(end));
    }
    return run;
}

} // namespace devserver
