#pragma once

#include "api/api_failures.h"

#include "engine/method_channel.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// One image read from the clipboard: the file as the host sent it (a PNG file) and its media type.
struct ChatClipboardImage {
    QByteArray bytes;
    QString contentType;
};

// The host answered the clipboard request with an error (for example, it could not open the clipboard).
class ClipboardChannelError : public TextException {
public:
    ClipboardChannelError(QString code, QString message);

    QString code;
    QString message; // empty when the host gave none
};

// The host answered with something that is neither "no image" nor an image.
class ClipboardImageFormatError : public TextException {
public:
    ClipboardImageFormatError();
};

// How the controller reads a clipboard image: the application hands it the host channel's reader below;
// tests script the replies.
class ChatImageClipboardReader {
public:
    virtual ~ChatImageClipboardReader() = default;

    // None when the clipboard holds no image or nobody answers; fails with ClipboardChannelError or
    // ClipboardImageFormatError.
    virtual QCoro::Task<std::optional<ChatClipboardImage>> readImage() = 0;
};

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
