#pragma once

#include "api/maltrove_api_client.h"
#include "prompt/pending_chat_image.h"

#include <QString>

#include <deque>
#include <memory>

// A prompt waiting in its session's send queue.
struct QueuedPrompt {
    QString text; // trimmed; empty when images are sent alone
    PendingChatImageList images; // the session's pending images when the prompt was queued, in order
    // Decided when queued: a prompt queued behind another (or while an execution runs) goes as a
    // correction even if the session looks idle by the time its turn comes.
    bool asCorrection = false;
    // The sign-in it was written under: it goes to that backend only, and not at all once that sign-in
    // has ended.
    std::shared_ptr<MaltroveApiClient> client;
    // Drawn when queued and kept for every post of this prompt, so that the backend, which answers a
    // repeated request id with its first answer, runs it once however often it is posted.
    QString requestId;
};

using PromptQueue = std::deque<QueuedPrompt>;
