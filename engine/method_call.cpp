#include "engine/method_call.h"

#include <utility>

namespace engine {

MethodReply MethodReply::success(EncodableValue value)
{
    MethodReply reply;
    reply.kind = Kind::success;
    reply.value = std::move(value);
    return reply;
}

MethodReply MethodReply::error(std::string code, std::string message, EncodableValue details)
{
    MethodReply reply;
    reply.kind = Kind::error;
    reply.errorCode = std::move(code);
    reply.errorMessage = std::move(message);
    reply.errorDetails = std::move(details);
    return reply;
}

MethodReply MethodReply::notImplemented()
{
    return MethodReply{};
}

MethodResult::MethodResult(Sink sink) : sink_(std::move(sink)) {}

MethodResult::MethodResult(MethodResult&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}

MethodResult& MethodResult::operator=(MethodResult&& other) noexcept
{
    if (this != &other) {
        if (sink_)
            deliver(MethodReply::error("no_reply", "The handler finished without replying"));
        sink_ = std::exchange(other.sink_, nullptr);
    }
    return *this;
}

MethodResult::~MethodResult()
{
    if (sink_)
        deliver(MethodReply::error("no_reply", "The handler finished without replying"));
}

void MethodResult::success(EncodableValue value)
{
    deliver(MethodReply::success(std::move(value)));
}

void MethodResult::error(std::string code, std::string message, EncodableValue details)
{
    deliver(MethodReply::error(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::notImplemented()
{
    deliver(MethodReply::notImplemented());
}

void MethodResult::deliver(MethodReply reply)
{
    if (!sink_)
        return;
    // Cleared before the call so that a sink that throws still counts as answered.
    auto sink = std::exchange(sink_, nullptr);
    sink(std::move(reply));
}

}  // namespace engine
