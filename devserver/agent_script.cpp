#include "agent_script.h"

namespace devserver {

namespace {

constexpr const char *deltaMethod = "item/agentMessage/delta";

ScriptStep statusCode(const std::string &code, ScriptStep::Effect effect = ScriptStep::Effect::none)
{
    return {"status", Json{{"code", code}}, effect};
}

ScriptStep appServer(const std::string &method)
{
    return {"status", Json{{"code", "codex_app_server_notification"}, {"method", method}}};
}

void appendAssistantMessage(std::deque<ScriptStep> &steps, const std::string &itemId, const std::string &text)
{
    for (const auto &piece : splitUtf8(text, 12)) {
        steps.push_back({"assistant_message", Json{{"method", deltaMethod}, {"item_id", itemId}, {"text", piece}}});
    }
    steps.push_back(appServer("item/completed"));
}

bool isContinuationByte(unsigned char c)
{
    return (c & 0xc0) == 0x80;
}

} // namespace

std::vector<std::string> splitUtf8(const std::string &text, std::size_t piece)
{
    std::vector<std::string> pieces;
    std::string current;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!isContinuationByte(c)) {
            if (characters == piece) {
                pieces.push_back(std::move(current));
                current.clear();
                characters = 0;
            }
            ++characters;
        }
        current.push_back(text[i]);
    }
    if (!current.empty()) {
        pieces.push_back(std::move(current));
    }
    return pieces;
}

std::string shortenUtf8(const std::string &text, std::size_t limit)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isContinuationByte(static_cast<unsigned char>(text[i]))) {
            if (characters == limit) {
                return text.substr(0, i) + "…";
            }
            ++characters;
        }
    }
    return text;
}

std::deque<ScriptStep> buildAgentScript(const ScriptContext &context)
{
    using Effect = ScriptStep::Effect;
    std::deque<ScriptStep> steps;
    steps.push_back(statusCode("execution_started", Effect::executionStarted));
    steps.back().payload["execution_id"] = context.executionId;
    if (context.firstExecutionOfSession) {
        steps.push_back(appServer("remoteControl/status/changed"));
        steps.push_back(statusCode("codex_thread_started", Effect::threadStarted));
        steps.push_back(appServer("thread/started"));
    }
    steps.push_back(statusCode("codex_turn_started", Effect::turnStarted));
    steps.push_back(appServer("turn/started"));

    const std::string call = context.executionId + "-ls";
    appendAssistantMessage(steps, context.executionId + "-plan", "我先看一下项目目录的结构，再决定怎么处理。");
    steps.push_back(appServer("item/started"));
    steps.push_back({"tool_call",
                     Json{{"item_id", call},
                          {"tool", "shell"},
                          {"command", "ls -1"},
                          {"cwd", context.projectPath},
                          {"text", "ls -1"}}});
    std::vector<std::string> lines = context.projectEntries;
    if (lines.empty()) {
        lines.push_back("(空目录)");
    }
    for (std::size_t i = 0; i < lines.size(); i += 4) {
        std::string chunk;
        for (std::size_t j = i; j < lines.size() && j < i + 4; ++j) {
            chunk += lines[j] + "\n";
        }
        steps.push_back({"tool_output", Json{{"item_id", call}, {"phase", "delta"}, {"text", chunk}}});
    }
    steps.push_back({"tool_output", Json{{"item_id", call}, {"phase", "completed"}, {"text", ""}, {"exit_code", 0}}});
    steps.push_back({"status",
                     Json{{"code", "codex_app_server_notification"},
                          {"method", "thread/tokenUsage/updated"},
                          {"input_tokens", 1200 + 37 * static_cast<int>(lines.size())},
                          {"output_tokens", 180}}});
    appendAssistantMessage(steps, context.executionId + "-answer",
                           "收到：「" + shortenUtf8(context.prompt, 60) + "」。目录里共有 "
                               + std::to_string(context.projectEntries.size())
                               + " 项。这是开发后端的脚本代理，没有修改任何文件。");
    steps.push_back({"execution_terminal", Json{{"status", "completed"}}, Effect::finish});
    return steps;
}

ScriptStep floodStep(const std::string &executionId, int index, int eventCount)
{
    using Effect = ScriptStep::Effect;
    ScriptStep step;
    // The terminal step comes first so that a run shorter than its opening steps still ends.
    if (index >= eventCount - 1) {
        step = {"execution_terminal", Json{{"status", "completed"}}, Effect::finish};
    } else if (index == 0) {
        step = statusCode("execution_started", Effect::executionStarted);
    } else if (index == 1) {
        step = statusCode("codex_turn_started", Effect::turnStarted);
    } else {
        const int group = index / 100;
        const std::string item = executionId + "-" + std::to_string(group);
        if (group % 2 == 0) {
            step = {"assistant_message", Json{{"method", deltaMethod}, {"item_id", item}, {"text", "word "}}};
        } else {
            step = {"tool_output",
                    Json{{"item_id", item},
                         {"phase", index % 100 == 99 ? "completed" : "delta"},
                         {"text", "line " + std::to_string(index) + "\n"}}};
        }
    }
    step.delaySteps = 0;
    return step;
}

std::vector<ScriptStep> buildSteerReply(const std::string &executionId, int steerNumber, const std::string &prompt)
{
    std::deque<ScriptStep> steps;
    appendAssistantMessage(steps, executionId + "-steer-" + std::to_string(steerNumber),
                           "收到更正：「" + shortenUtf8(prompt, 40) + "」，我会按新的要求继续。");
    return {steps.begin(), steps.end()};
}

ScriptStep interruptedStep()
{
    return {"execution_terminal", Json{{"status", "interrupted"}}, ScriptStep::Effect::finish};
}

} // namespace devserver
