#pragma once

#include "prompt/pending_chat_image.h"
#include "prompt/queued_prompt.h"

#include <QString>

// What a session holds that was written but not sent: the input's text and the pending images.
struct UnsentPromptInput {
    QString text;
    PendingChatImageList images;

    bool empty() const { return text.isEmpty() && images.empty(); }
};

// Prompts that were queued but never sent, put back ahead of what was typed and pasted since, each in
// the order it was written: nothing the operator wrote is replaced. Texts are separated by an empty line.
UnsentPromptInput takeBackUnsentPrompts(const PromptQueue &prompts, UnsentPromptInput writtenSince);
