/*
 * A read is split at the point where the clipboard is no longer needed: handle takes the forms,
 * hands them to a pool job, and a QFutureWatcher brings the outcome back as a signal that sends
 * the reply.
 */
#include "clipboard_method_handler.h"

#include "clipboard_channel.h"

#include <QFutureWatcher>
#include <QtConcurrent>

ClipboardMethodHandler::ClipboardMethodHandler(ClipboardSource &source, std::shared_ptr<ImageTranscoder> transcoder,
                                               QObject *parent)
    : QObject(parent),
      mSource(source),
      mTranscoder(std::move(transcoder))
{
}

void ClipboardMethodHandler::handle(const engine::MethodCall &call, engine::MethodResult result)
{
    if (call.method != kClipboardReadImageMethod) {
        result.notImplemented();
        return;
    }
    ClipboardImageForms forms = takeClipboardImageForms(mSource);
    if (!forms.opened) {
        // With no forms taken there is nothing to convert, so the failure is answered before
        // handle returns.
        answerClipboardRead(result, convertClipboardImageForms(std::move(forms), *mTranscoder));
        return;
    }

    // The watcher is a child: gone with the handler, it takes the unanswered result along on this thread.
    auto *watcher = new QFutureWatcher<ClipboardReadResult>(this);
    // The slot's captures are const, while answerClipboardRead needs a mutable result; the shared
    // pointer provides one.
    auto pending = std::make_shared<engine::MethodResult>(std::move(result));
    connect(watcher, &QFutureWatcherBase::finished, this, [watcher, pending] {
        answerClipboardRead(*pending, watcher->future().takeResult());
        watcher->deleteLater();
    });
    // Started only after the connection exists, so a quick conversion cannot finish unnoticed. The
    // job captures no `this`, so it may outlast the handler.
    watcher->setFuture(QtConcurrent::run([forms = std::move(forms), transcoder = mTranscoder]() mutable {
        return convertClipboardImageForms(std::move(forms), *transcoder);
    }));
}
