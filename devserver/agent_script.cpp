/*
 * Builds the event sequences a scripted agent run plays back, as data: nothing here emits or
 * waits. The append helpers add events to the end of a shared deque, so the order of calls is the
 * order of the run. buildAgentScript chains them into a whole run, opening first and terminal step
 * last, while floodStep computes a single step from its index alone. A step's effect and delay
 * travel beside its JSON payload. Texts are cut by UTF-8 character, so no payload holds half a
 * character.
 */
#include "agent_script.h"

#include "script_steps.h"

namespace devserver {

namespace {

constexpr const char *deltaMethod = "item/agentMessage/delta";

bool isContinuationByte(unsigned char c)
{
    // Continuation bytes have the form 10xxxxxx; any other byte begins a character, which is how
    // the two functions below count characters.
    return (c & 0xc0) == 0x80;
}

} // namespace

ScriptStep statusStep(const std::string &code, ScriptStep::Effect effect)
{
    return {"status", Json{{"code", code}}, effect};
}

ScriptStep appServerStep(const std::string &method)
{
    return {"status", Json{{"code", "codex_app_server_notification"}, {"method", method}}};
}

void appendRunOpening(std::deque<ScriptStep> &steps, const std::string &executionId, bool firstRunOfSession)
{
    using Effect = ScriptStep::Effect;
    steps.push_back(statusStep("execution_started", Effect::executionStarted));
    // The id goes into the step just pushed, so this must stay ahead of the next push_back.
    steps.back().payload["execution_id"] = executionId;
    // Later runs of the session skip the thread events and go straight to the turn.
    if (firstRunOfSession) {
        steps.push_back(appServerStep("remoteControl/status/changed"));
        steps.push_back(statusStep("codex_thread_started", Effect::threadStarted));
        steps.push_back(appServerStep("thread/started"));
    }
    steps.push_back(statusStep("codex_turn_started", Effect::turnStarted));
    steps.push_back(appServerStep("turn/started"));
}

void appendAssistantMessage(std::deque<ScriptStep> &steps, const std::string &itemId, const std::string &text,
                            std::size_t piece)
{
    // Empty text yields no pieces, so only the item/completed notification is added.
    for (const auto &part : splitUtf8(text, piece)) {
        steps.push_back({"assistant_message", Json{{"method", deltaMethod}, {"item_id", itemId}, {"text", part}}});
    }
    steps.push_back(appServerStep("item/completed"));
}

void appendToolCall(std::deque<ScriptStep> &steps, const std::string &itemId, const std::string &command,
                    const std::string &cwd, const std::vector<std::string> &outputLines, std::size_t linesPerChunk,
                    int delayStepsPerChunk)
{
    steps.push_back(appServerStep("item/started"));
    steps.push_back({"tool_call",
                     Json{{"item_id", itemId}, {"tool", "shell"}, {"command", command}, {"cwd", cwd}, {"text", command}}});
    // linesPerChunk must be at least 1, or the loop never advances. Ten lines at 4 per chunk give
    // chunks of 4, 4 and 2.
    for (std::size_t i = 0; i < outputLines.size(); i += linesPerChunk) {
        std::string chunk;
        for (std::size_t j = i; j < outputLines.size() && j < i + linesPerChunk; ++j) {
            chunk += outputLines[j] + "\n";
        }
        steps.push_back({"tool_output", Json{{"item_id", itemId}, {"phase", "delta"}, {"text", chunk}}});
        steps.back().delaySteps = delayStepsPerChunk;
    }
    // The closing event repeats no output; its item_id ties it to the deltas before it.
    steps.push_back({"tool_output", Json{{"item_id", itemId}, {"phase", "completed"}, {"text", ""}, {"exit_code", 0}}});
}

// A piece is closed only when the next character begins, so trailing continuation bytes stay with
// their lead byte. With piece 2, "aéb" gives "aé" and "b". piece must be at least 1.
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
            // The cut waits for a character beyond the limit, so a text of exactly `limit`
            // characters comes back whole. With limit 2, "abc" becomes "ab…", one character longer
            // than the limit.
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
    if (context.script == AgentScript::markdown) {
        return buildMarkdownAgentScript(context);
    }
    std::deque<ScriptStep> steps;
    appendRunOpening(steps, context.executionId, context.firstExecutionOfSession);
    appendAssistantMessage(steps, context.executionId + "-plan", "我先看一下项目目录的结构，再决定怎么处理。");
    std::vector<std::string> lines = context.projectEntries;
    // The placeholder gives the tool call a line to show for an empty project. It also counts in
    // the token figure below (1200 + 37 = 1237), while the final answer counts projectEntries and
    // says 0.
    if (lines.empty()) {
        lines.push_back("(空目录)");
    }
    appendToolCall(steps, context.executionId + "-ls", "ls -1", context.projectPath, lines, 4);
    steps.push_back({"status",
                     Json{{"code", "codex_app_server_notification"},
                          {"method", "thread/tokenUsage/updated"},
                          {"input_tokens", 1200 + 37 * static_cast<int>(lines.size())},
                          {"output_tokens", 180}}});
    appendAssistantMessage(steps, context.executionId + "-answer",
                           "收到：「" + shortenUtf8(context.prompt, 60) + "」。目录里共有 "
                               + std::to_string(context.projectEntries.size())
                               + " 项。这是开发后端的脚本代理，没有修改任何文件。");
    steps.push_back(finishStep());
    return steps;
}

ScriptStep finishStep()
{
    return {"execution_terminal", Json{{"status", "completed"}}, ScriptStep::Effect::finish};
}

ScriptStep floodStep(const std::string &executionId, int index, int eventCount)
{
    using Effect = ScriptStep::Effect;
    ScriptStep step;
    // The terminal step comes first so that a run shorter than its opening steps still ends.
    if (index >= eventCount - 1) {
        step = finishStep();
    } else if (index == 0) {
        step = statusStep("execution_started", Effect::executionStarted);
    } else if (index == 1) {
        step = statusStep("codex_turn_started", Effect::turnStarted);
    } else {
        // Each block of 100 indexes shares one item id, and blocks alternate between message and
        // tool output. Indexes 2 to 99 are message deltas of item 0; 100 to 199 are output of item
        // 1, which 199 completes.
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
    // Overrides the default delay of 1 for whichever branch was taken, including the terminal
    // step.
    step.delaySteps = 0;
    return step;
}

std::vector<ScriptStep> buildSteerReply(const std::string &executionId, int steerNumber, const std::string &prompt)
{
    std::deque<ScriptStep> steps;
    // The number keeps the item ids of several corrections in one run apart, provided the caller
    // passes a different one each time.
    appendAssistantMessage(steps, executionId + "-steer-" + std::to_string(steerNumber),
                           "收到更正：「" + shortenUtf8(prompt, 40) + "」，我会按新的要求继续。");
    return {steps.begin(), steps.end()};
}

// Same kind and effect as finishStep, so both ends take the same path; only the status differs.
ScriptStep interruptedStep()
{
    return {"execution_terminal", Json{{"status", "interrupted"}}, ScriptStep::Effect::finish};
}

} // namespace devserver
