#include "prompt/chat_image_clipboard.h"

#include <coroutine>
#include <utility>

namespace {

const char *const kClipboardChannel = "maltrove/clipboard";
const char *const kReadImageMethod = "readImage";

// co_await-able call of a method without arguments: resumes with the channel's one reply, which always
// arrives on a later event-loop turn.
class MethodReplyAwaiter {
public:
    MethodReplyAwaiter(engine::MethodChannel &channel, const char *method) : mChannel(channel), mMethod(method) { }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting)
    {
        // The awaiter lives in the suspended coroutine's frame, so it is still there when the reply comes.
        mChannel.invokeMethod(mMethod, {}, [this, awaiting](const engine::MethodReply &reply) {
            mReply = reply;
            awaiting.resume();
        });
    }

    engine::MethodReply await_resume() { return std::move(mReply); }

private:
    engine::MethodChannel &mChannel;
    const char *mMethod;
    engine::MethodReply mReply;
};

std::optional<ChatClipboardImage> imageFromReply(const engine::MethodReply &reply)
{
    // No handler on the host side reads as "no image": the caller then pastes text.
    if (reply.isNotImplemented())
        return std::nullopt;
    if (reply.isError())
        throw ClipboardChannelError(QString::fromStdString(reply.errorCode),
                                    QString::fromStdString(reply.errorMessage));
    if (reply.value.isNull())
        return std::nullopt;

    const auto *map = reply.value.getIf<engine::EncodableMap>();
    if (!map)
        throw ClipboardImageFormatError();
    const auto bytes = map->find("bytes");
    const auto contentType = map->find("contentType");
    if (bytes == map->end() || contentType == map->end())
        throw ClipboardImageFormatError();
    const auto *byteList = bytes->second.getIf<engine::EncodableBytes>();
    const auto *type = contentType->second.getIf<std::string>();
    if (!byteList || !type)
        throw ClipboardImageFormatError();
    return ChatClipboardImage{
        QByteArray(reinterpret_cast<const char *>(byteList->data()), static_cast<qsizetype>(byteList->size())),
        QString::fromStdString(*type),
    };
}

} // namespace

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

ChatImageClipboard::ChatImageClipboard(engine::BinaryMessenger *messenger) : mChannel(messenger, kClipboardChannel)
{
}

QCoro::Task<std::optional<ChatClipboardImage>> ChatImageClipboard::readImage()
{
    const engine::MethodReply reply = co_await MethodReplyAwaiter(mChannel, kReadImageMethod);
    co_return imageFromReply(reply);
}
