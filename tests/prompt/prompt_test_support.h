#pragma once

#include "api/json.h"
#include "api/session_summary.h"
#include "prompt/chat_image_clipboard.h"

#include <deque>
#include <string>

namespace prompttest {

// A session as the backend lists it; `executionStatus` decides whether it counts as running.
inline Json sessionJson(const std::string &id, const std::string &executionStatus)
{
    return Json{{"session_id", id}, {"project_path", "/work/" + id}, {"title", nullptr}, {"status", "ready"},
                {"current_execution_status", executionStatus}, {"codex_thread_resumable", false},
                {"can_start_execution", true}, {"last_seq", 0}, {"created_at_unix", 1}, {"updated_at_unix", 2},
                {"last_active_at_unix", 3}, {"model", nullptr}};
}

inline SessionSummary summaryOf(const Json &json) { return SessionSummary::fromJson(json); }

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

} // namespace prompttest
