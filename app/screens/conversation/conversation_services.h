#pragma once

#include "controller/tool_output_request.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

// What every conversation panel reads and does besides its session's own state: the raw-text preference,
// links, reading a tool's full output, and retrying a session's older history. Any of them may be missing (a panel shown without a
// controller): then messages render, links stay shut and full output cannot be read.
struct ConversationServices {
    std::function<bool()> rawMessageText;
    std::function<void(bool raw)> setRawMessageText;
    std::function<void(const QUrl &url)> openLink;
    std::function<QCoro::Task<ToolOutputResult>(ToolOutputRequest, ToolOutputProgress, ToolOutputCancel)> loadToolOutput;
    // Reads a session's older history again after its reading failed.
    std::function<void(const QString &sessionId)> retryOlderEvents;
};
