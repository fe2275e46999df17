/*
 * Supplies a single empty list, created on first use and shared by its callers.
 */
#include "prompt/pending_chat_image.h"

const PendingChatImageListPtr &emptyPendingChatImageList()
{
    static const PendingChatImageListPtr empty = std::make_shared<const PendingChatImageList>();
    return empty;
}
