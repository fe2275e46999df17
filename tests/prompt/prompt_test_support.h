#pragma once

#include "api/json.h"
#include "core/maltrove_app_state.h"
#include "prompt/chat_image_clipboard.h"

#include "engine/method_channel.h"

#include <deque>
#include <string>
#include <vector>

namespace prompttest {

// Hands out the images the test queued, one per read; none once they are used up.
class FakeClipboardReader : public ChatImageClipboardReader {
public:
    QCoro::Task<std::optional<ChatClipboardImage>> readImage() override
    {
        if (images.empty())
            co_return std::nullopt;
        ChatClipboardImage image = std::move(images.front());
        images.pop_front();
        co_return image;
    }

    std::deque<ChatClipboardImage> images;
};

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

// The identifiers of the session's pending images, in order.
inline std::vector<QString> pendingIds(const MaltroveAppState &state, const QString &sessionId)
{
    std::vector<QString> ids;
    for (const PendingChatImage &image : *state.pendingChatImagesForSession(sessionId))
        ids.push_back(image.id);
    return ids;
}

} // namespace prompttest
