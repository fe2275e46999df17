#pragma once

#include "api/json.h"
#include "controller/maltrove_app_state.h"
#include "prompt/clipboard_image_reader.h"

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

// The identifiers of the session's pending images, in order.
inline std::vector<QString> pendingIds(const MaltroveAppState &state, const QString &sessionId)
{
    std::vector<QString> ids;
    for (const PendingChatImage &image : *state.pendingChatImagesForSession(sessionId))
        ids.push_back(image.id);
    return ids;
}

} // namespace prompttest
