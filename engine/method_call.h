#pragma once

#include "engine/encodable_value.h"

#include <functional>
#include <string>

namespace engine {

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

// What the calling side receives: exactly one reply per call.
struct MethodReply {
    enum class Kind { success, error, notImplemented };

    Kind kind = Kind::notImplemented;
    EncodableValue value; // success only
    std::string errorCode;
    std::string errorMessage;
    EncodableValue errorDetails;

    static MethodReply success(EncodableValue value = {});
    static MethodReply error(std::string code, std::string message, EncodableValue details = {});
    static MethodReply notImplemented();

    bool isSuccess() const { return kind == Kind::success; }
    bool isError() const { return kind == Kind::error; }
    bool isNotImplemented() const { return kind == Kind::notImplemented; }

    bool operator==(const MethodReply &) const = default;
};

using ReplyCallback = std::function<void(const MethodReply &)>;

// The handling side's answer object. Move-only; the first answer wins and later ones are ignored.
// A result dropped without an answer replies with the error "no_reply", so a caller never waits forever.
class MethodResult {
public:
    using Sink = std::function<void(MethodReply)>;

    explicit MethodResult(Sink sink);
    MethodResult(MethodResult &&other) noexcept;
    MethodResult &operator=(MethodResult &&other) noexcept;
    MethodResult(const MethodResult &) = delete;
    MethodResult &operator=(const MethodResult &) = delete;
    ~MethodResult();

    void success(EncodableValue value = {});
    void error(std::string code, std::string message, EncodableValue details = {});
    void notImplemented();

    bool answered() const { return !mSink; }

private:
    void deliver(MethodReply reply);

    Sink mSink;
};

using MethodCallHandler = std::function<void(const MethodCall &call, MethodResult result)>;

} // namespace engine
