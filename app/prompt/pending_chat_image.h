#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// An image pasted into a session's prompt and waiting to be sent with the next prompt.
struct PendingChatImage {
    QString id; // "clipboard-<n>", unique for the controller's life; used to remove the image again
    QByteArray bytes;
    QString contentType; // sent with the upload
};

using PendingChatImageList = std::vector<PendingChatImage>;
// Held in state as an immutable shared list: a new pointer means new content.
using PendingChatImageListPtr = std::shared_ptr<const PendingChatImageList>;

// The shared empty list handed to readers of a session without pending images.
const PendingChatImageListPtr &emptyPendingChatImageList();
