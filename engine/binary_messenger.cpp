#include "engine/binary_messenger.h"

#include <QPointer>

namespace engine {

BinaryMessenger::BinaryMessenger(QObject *parent) : QObject(parent)
{
}

BinaryMessenger::~BinaryMessenger() = default;

void BinaryMessenger::setHandler(const std::string &channel, MethodCallHandler handler)
{
    if (handler)
        mHandlers[channel] = std::move(handler);
    else
        mHandlers.erase(channel);
}

bool BinaryMessenger::hasHandler(const std::string &channel) const
{
    return mHandlers.contains(channel);
}

void BinaryMessenger::send(const std::string &channel, MethodCall call, ReplyCallback onReply)
{
    QMetaObject::invokeMethod(
        this,
        [this, channel, call = std::move(call), onReply = std::move(onReply)]() mutable {
            dispatch(channel, call, std::move(onReply));
        },
        Qt::QueuedConnection);
}

void BinaryMessenger::dispatch(const std::string &channel, const MethodCall &call, ReplyCallback onReply)
{
    QPointer<BinaryMessenger> self(this);
    // The sink runs at most once, so it can hand the callback on instead of copying it.
    MethodResult result([self, onReply = std::move(onReply)](MethodReply reply) mutable {
        if (!self || !onReply)
            return;
        QMetaObject::invokeMethod(
            self.data(), [onReply = std::move(onReply), reply = std::move(reply)] { onReply(reply); },
            Qt::QueuedConnection);
    });

    const auto found = mHandlers.find(channel);
    if (found == mHandlers.end()) {
        result.notImplemented();
        return;
    }
    // A copy: the handler may replace or remove itself while it runs.
    const MethodCallHandler handler = found->second;
    try {
        handler(call, std::move(result));
    } catch (...) {
        // Nothing may escape into the event loop; the dropped result has already answered "no_reply".
    }
}

} // namespace engine
