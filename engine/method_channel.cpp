#include "engine/method_channel.h"

#include <QTimer>

namespace engine {

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name)
    : messenger_(messenger), name_(std::move(name))
{
}

MethodChannel::~MethodChannel()
{
    if (handlerInstalled_ && messenger_)
        messenger_->setHandler(name_, nullptr);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    handlerInstalled_ = static_cast<bool>(handler);
    if (messenger_)
        messenger_->setHandler(name_, std::move(handler));
}

void MethodChannel::invokeMethod(const std::string& method, EncodableValue arguments, ReplyCallback onReply)
{
    if (messenger_) {
        messenger_->send(name_, MethodCall{method, std::move(arguments)}, std::move(onReply));
        return;
    }
    if (onReply)
        QTimer::singleShot(0, [onReply = std::move(onReply)] { onReply(MethodReply::notImplemented()); });
}

}  // namespace engine
