#pragma once

#include "engine/method_channel.h"

#include <vector>

namespace prompttest {

// Makes the host end of a channel answer every call with `reply`, recording the calls when asked to.
inline void answerWith(engine::MethodChannel &host, engine::MethodReply reply,
                       std::vector<engine::MethodCall> *calls = nullptr)
{
    host.setMethodCallHandler([reply, calls](const engine::MethodCall &call, engine::MethodResult result) {
        if (calls)
            calls->push_back(call);
        switch (reply.kind) {
        case engine::MethodReply::Kind::success:
            result.success(reply.value);
            break;
        case engine::MethodReply::Kind::error:
            result.error(reply.errorCode, reply.errorMessage, reply.errorDetails);
            break;
        case engine::MethodReply::Kind::notImplemented:
            result.notImplemented();
            break;
        }
    });
}

} // namespace prompttest
