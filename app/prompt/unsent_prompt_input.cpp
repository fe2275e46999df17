/*
 * Merges queued prompts and newer input into one unsent input, oldest first.
 */
#include "prompt/unsent_prompt_input.h"

#include <QStringList>

UnsentPromptInput takeBackUnsentPrompts(const PromptQueue &prompts, UnsentPromptInput writtenSince)
{
    QStringList texts;
    UnsentPromptInput merged;
    for (const QueuedPrompt &prompt : prompts) {
        // A prompt of images alone has no text; joining its empty string would leave a doubled
        // gap.
        if (!prompt.text.isEmpty())
            texts.append(prompt.text);
        merged.images.insert(merged.images.end(), prompt.images.begin(), prompt.images.end());
    }
    if (!writtenSince.text.isEmpty())
        texts.append(writtenSince.text);
    merged.text = texts.join(QStringLiteral("\n\n"));
    merged.images.insert(merged.images.end(), writtenSince.images.begin(), writtenSince.images.end());
    return merged;
}
