/*
 * Asks the host for the clipboard's image with one asynchronous channel call and turns the reply
 * into an optional image. The coroutine suspends until the reply arrives, then imageFromReply
 * sorts it: nothing to paste becomes an empty optional, while an error or a malformed reply
 * becomes an exception that surfaces where the caller awaits the task.
 */
#include "shell/chat_image_clipboard.h"

#include "core/callback_awaiter.h"

#include <utility>

namespace {

const char *const kClipboardChannel = "maltrove/clipboard";
const char *const kReadImageMethod = "readImage";

std::optional<ChatClipboardImage> imageFromReply(const engine::MethodReply &reply)
{
    // No handler on the host side reads as "no image": the caller then pastes text.
    if (reply.isNotImplemented())
        return std::nullopt;
    if (reply.isError())
        throw ClipboardChannelError(QString::fromStdString(reply.errorCode),
                                    QString::fromStdString(reply.errorMessage));
    // A successful reply with a null value also means no image, so it must be tested before the
    // map check below, which would throw for it.
    if (reply.value.isNull())
        return std::nullopt;

    const auto *map = reply.value.getIf<engine::EncodableMap>();
    if (!map)
        throw ClipboardImageFormatError();
    // Both keys are required and any further keys are ignored. An empty byte list still passes and
    // gives an image of zero bytes.
    const auto bytes = map->find("bytes");
    const auto contentType = map->find("contentType");
    if (bytes == map->end() || contentType == map->end())
        throw ClipboardImageFormatError();
    const auto *byteList = bytes->second.getIf<engine::EncodableBytes>();
    const auto *type = contentType->second.getIf<std::string>();
    if (!byteList || !type)
        throw ClipboardImageFormatError();
    // QByteArray copies the bytes here, so the image stays valid after the reply is destroyed with
    // the coroutine's frame.
    return ChatClipboardImage{
        QByteArray(reinterpret_cast<const char *>(byteList->data()), static_cast<qsizetype>(byteList->size())),
        QString::fromStdString(*type),
    };
}

} // namespace

ChatImageClipboard::ChatImageClipboard(engine::BinaryMessenger *messenger) : mChannel(messenger, kClipboardChannel)
{
}

QCoro::Task<std::optional<ChatClipboardImage>> ChatImageClipboard::readImage()
{
    // Built apart from the co_await: g++ 12 mishandles a lambda temporary inside one.
    auto reading = awaitCallback<engine::MethodReply>(
        [this](auto reportReply) { mChannel.invokeMethod(kReadImageMethod, {}, std::move(reportReply)); });
    const engine::MethodReply reply = co_await reading;
    co_return imageFromReply(reply);
}
