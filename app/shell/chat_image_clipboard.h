#pragma once

#include "prompt/clipboard_image_reader.h"

#include "engine/method_channel.h"

// Reads the clipboard's image through the host, which owns the clipboard and converts bitmaps to PNG.
class ChatImageClipboard : public ChatImageClipboardReader {
public:
    explicit ChatImageClipboard(engine::BinaryMessenger *messenger);

    // None when the clipboard holds no image or no host answers the channel. Throws ClipboardChannelError
    // for an error reply and ClipboardImageFormatError for a reply that is not a map with "bytes" (bytes)
    // and "contentType" (text).
    //
    // Touches nothing of this object after the reply, so it may be destroyed meanwhile. A reply that never
    // comes (the messenger went away with the call) leaves the task waiting for good.
    QCoro::Task<std::optional<ChatClipboardImage>> readImage() override;

private:
    engine::MethodChannel mChannel;
};
