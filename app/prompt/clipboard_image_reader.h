#pragma once

#include "api/api_failures.h"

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

// How the controller reads a clipboard image. The application shell hands it the reader of the host's
// clipboard channel; tests script the replies.
class ChatImageClipboardReader {
public:
    virtual ~ChatImageClipboardReader() = default;

    // None when the clipboard holds no image or nobody answers; fails with ClipboardChannelError or
    // ClipboardImageFormatError.
    virtual QCoro::Task<std::optional<ChatClipboardImage>> readImage() = 0;
};
