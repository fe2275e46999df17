/*
 * Builds replies and makes sure that a handler's answer object uses its sink at most once. Holding
 * a sink means the call is still open; success, error and notImplemented go through deliver(),
 * which empties it. Destruction or reassignment first answers an open call with an error.
 */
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

MethodResult::MethodResult(Sink sink) : mSink(std::move(sink))
{
}

// A moved-from std::function may still hold a target, so the source is emptied explicitly;
// otherwise its destructor could answer the call too.
MethodResult::MethodResult(MethodResult &&other) noexcept : mSink(std::exchange(other.mSink, nullptr))
{
}

MethodResult &MethodResult::operator=(MethodResult &&other) noexcept
{
    // The call this object still holds is answered before its sink is replaced, while
    // self-assignment must leave it open.
    if (this != &other) {
        if (mSink)
            deliver(MethodReply::error("no_reply", "The handler finished without replying"));
        mSink = std::exchange(other.mSink, nullptr);
    }
    return *this;
}

MethodResult::~MethodResult()
{
    if (mSink)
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
    if (!mSink)
        return;
    // Cleared before the call so that a sink that throws still counts as answered.
    auto sink = std::exchange(mSink, nullptr);
    sink(std::move(reply));
}

} // namespace engine
