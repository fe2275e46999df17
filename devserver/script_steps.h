#pragma once

#include "agent_script.h"

#include <deque>
#include <string>
#include <vector>

namespace devserver {

// The events the scripted agents are made of, shared by the ordinary and the Markdown scripts and the
// histories seeded at start.

// A "status" event with `code`.
ScriptStep statusStep(const std::string &code, ScriptStep::Effect effect = ScriptStep::Effect::none);
// A "status" event forwarding an app-server notification `method`.
ScriptStep appServerStep(const std::string &method);
// The status events that open a run (with the thread's, on the session's first run).
void appendRunOpening(std::deque<ScriptStep> &steps, const std::string &executionId, bool firstRunOfSession);
// `text` streamed as message deltas of `piece` characters each, then the item's completion.
void appendAssistantMessage(std::deque<ScriptStep> &steps, const std::string &itemId, const std::string &text,
                            std::size_t piece = 12);
// A shell tool call and its output, `linesPerChunk` lines to an output event, then the completion.
void appendToolCall(std::deque<ScriptStep> &steps, const std::string &itemId, const std::string &command,
                    const std::string &cwd, const std::vector<std::string> &outputLines, std::size_t linesPerChunk,
                    int delayStepsPerChunk = 1);

} // namespace devserver
