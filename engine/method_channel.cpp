/*
 * Forwards to the messenger under a fixed name and copes with the messenger being destroyed first.
 */
#include "engine/method_channel.h"

#include <QTimer>

namespace engine {

MethodChannel::MethodChannel(BinaryMessenger *messenger, std::string name)
    : mMessenger(messenger),
      mName(std::move(name))
{
}

MethodChannel::~MethodChannel()
{
    // A channel that only makes calls must not remove the handler another channel installed under
    // the same name.
    if (mHandlerInstalled && mMessenger)
        mMessenger->setHandler(mName, nullptr);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    mHandlerInstalled = static_cast<bool>(handler);
    if (mMessenger)
        mMessenger->setHandler(mName, std::move(handler));
}

void MethodChannel::invokeMethod(const std::string &method, EncodableValue arguments, ReplyCallback onReply)
{
    if (mMessenger) {
        mMessenger->send(mName, MethodCall{method, std::move(arguments)}, std::move(onReply));
        return;
    }
    // Queued, so the caller's remaining code runs before the reply here too.
    if (onReply)
        QTimer::singleShot(0, [onReply = std::move(onReply)] { onReply(MethodReply::notImplemented()); });
}

} // namespace engine
