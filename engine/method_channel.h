#pragma once

#include "engine/binary_messenger.h"
#include "engine/method_call.h"

#include <QPointer>

#include <string>

namespace engine {

// A named channel over a messenger. The handling side installs a handler; the calling side invokes
// methods and gets exactly one reply, always on a later event-loop turn. Destroying the channel removes
// the handler it installed, so releasing the channel object closes it.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger *messenger, std::string name);
    ~MethodChannel();
    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    const std::string &name() const { return mName; }

    // An empty handler removes it.
    void setMethodCallHandler(MethodCallHandler handler);

    // Without a messenger (or after it is gone) the reply is "not implemented", still delivered later.
    void invokeMethod(const std::string &method, EncodableValue arguments, ReplyCallback onReply);

private:
    QPointer<BinaryMessenger> mMessenger;
    std::string mName;
    bool mHandlerInstalled = false;
};

} // namespace engine
