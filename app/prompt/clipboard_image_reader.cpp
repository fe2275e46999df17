/*
 * Defines the exceptions a clipboard read can fail with, each handing TextException a one-line
 * text.
 */
#include "prompt/clipboard_image_reader.h"

#include <utility>

// The base is built first, so its text is formed before code and message are moved away.
ClipboardChannelError::ClipboardChannelError(QString code, QString message)
    : TextException(QStringLiteral("%1: %2").arg(code, message)),
      code(std::move(code)),
      message(std::move(message))
{
}

ClipboardImageFormatError::ClipboardImageFormatError()
    : TextException(QStringLiteral("Invalid clipboard image payload"))
{
}
