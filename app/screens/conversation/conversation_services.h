#pragma once

#include "controller/tool_output_request.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

// What every conversation panel reads and does besides its session's own state: the raw-text preference,
// links, and reading a tool's full output. Any of them may be missing (a panel shown without a
// controller): then messages render, links stay shut and full output cannot be read.
struct ConversationServices {
    std::function<bool()> rawMessageText;
    std::function<void(bool raw)> setRawMessageText;
    std::function<void(const QUrl &url)> openLink;
    std::function<QCoro::Task<ToolOutputResult>(ToolOutputRequest, ToolOutputProgress, ToolOutputCancel)> loadToolOutput;
};
