#pragma once

#include "json.h"
#include "options.h"

#include <deque>
#include <string>
#include <vector>

namespace devserver {

// One event the scripted agent will emit, and what emitting it means for the execution.
struct ScriptStep {
    enum class Effect {
        none,
        executionStarted, // the execution moves from "starting" to "running"
        turnStarted, // from here on corrections are accepted
        threadStarted, // the session's agent thread can be resumed from now on
        finish, // the execution_terminal; its payload gets "elapsed_seconds" when emitted
    };
    std::string kind;
    Json payload;
    Effect effect = Effect::none;
    int delaySteps = 1; // how many step delays to wait before emitting this step
};

struct ScriptContext {
    std::string executionId;
    std::string projectPath;
    std::string prompt;
    bool firstExecutionOfSession = true;
    std::vector<std::string> projectEntries; // names listed by the scripted "ls" tool call
    AgentScript script = AgentScript::ordinary;
};

// The run `context.script` names. The ordinary run: status notifications, a short reply, one tool
// call with streamed output, the final answer, and the execution end.
std::deque<ScriptStep> buildAgentScript(const ScriptContext &context);

// The run of an agent that answers in Markdown: the ordinary opening and "ls", a test run whose output
// is a few thousand lines long, and a final answer with every common Markdown construct.
std::deque<ScriptStep> buildMarkdownAgentScript(const ScriptContext &context);

// The execution end of a completed run.
ScriptStep finishStep();

// Step `index` of a flood run of `eventCount` small events without pauses, the last one being the
// execution end. Made one at a time, so a long flood costs no memory before it is emitted.
ScriptStep floodStep(const std::string &executionId, int index, int eventCount);

// The steps that answer a correction; they are emitted before the rest of the run.
std::vector<ScriptStep> buildSteerReply(const std::string &executionId, int steerNumber, const std::string &prompt);

// The interruption that ends a stopped execution.
ScriptStep interruptedStep();

// Splits `text` into pieces of at most `piece` UTF-8 characters (never inside a character).
std::vector<std::string> splitUtf8(const std::string &text, std::size_t piece);

// The first `limit` characters of `text`, with "…" appended when cut.
std::string shortenUtf8(const std::string &text, std::size_t limit);

} // namespace devserver
