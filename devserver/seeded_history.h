#pragma once

#include "agent_script.h"

#include <cstddef>
#include <deque>
#include <string>

namespace devserver {

// One finished run of a long history made at start (for benchmarks): the prompt, and what the agent
// answered with, the kinds of a real run in their order (status events, assistant message deltas,
// a tool call with its output, the execution end with its elapsed time).
struct SeededRun {
    std::string prompt;
    std::deque<ScriptStep> steps;
};

// Run `runNumber` (from 1) of a history, in at most `budget` steps besides the prompt: a run that
// does not fit is cut short before its execution end. Markdown answers carry headings, lists and a
// code block, and every tenth one a table (a table about every 50 entries of the conversation).
SeededRun seededRun(std::size_t runNumber, const std::string &executionId, const std::string &projectPath,
                    std::size_t budget, bool markdown);

} // namespace devserver
