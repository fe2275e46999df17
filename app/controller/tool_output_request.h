#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Which tool output to read in full from the session's event list: the events of one item of one
// execution, all of which lie after `afterSeq` and up to `lastSeq`.
struct ToolOutputRequest {
    QString sessionId;
    QString itemId;
    std::optional<QString> executionId;
    qint64 afterSeq = 0;
    qint64 lastSeq = 0;
};

// What reading it gave: the whole output, or the reason it could not be read. Neither when the reading
// was cancelled or the sign-in it started under ended.
struct ToolOutputResult {
    std::optional<QString> text;
    std::optional<QString> error;
};

// How far the reading has come, from 0 to 1.
using ToolOutputProgress = std::function<void(double)>;
// Set to true by the reader's owner to stop after the page being read.
using ToolOutputCancel = std::shared_ptr<const bool>;
