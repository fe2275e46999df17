#pragma once

#include "platform/clipboard_source.h"
#include "platform/image_transcoder.h"

#include "engine/method_call.h"

#include <QObject>

#include <memory>

// Answers the clipboard channel without holding up the window: "readImage" takes the clipboard's image
// forms at once on the calling (UI) thread, which owns the clipboard, converts them on Qt's thread pool and
// answers back on the calling thread. Any other method is not implemented. Answers still pending when the
// handler is destroyed are dropped, never sent later; the conversions still running finish on their own
// with what they were given (the transcoder is shared with them).
class ClipboardMethodHandler : public QObject {
    Q_OBJECT

public:
    ClipboardMethodHandler(ClipboardSource &source, std::shared_ptr<ImageTranscoder> transcoder,
                           QObject *parent = nullptr);

    void handle(const engine::MethodCall &call, engine::MethodResult result);

private:
    ClipboardSource &mSource;
    std::shared_ptr<ImageTranscoder> mTranscoder;
};
