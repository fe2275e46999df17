// Images pasted into a session's prompt and kept until the prompt is sent.
#include "controller/maltrove_app_state.h"

#include "prompt/clipboard_image_reader.h"

// Keeps pasted images in a map from session id to a shared list, and a session without images has
// no entry. The lookup then hands out an empty list, so callers dereference the result without a
// check. A change builds a new list and swaps it in under setState, so a list someone already
// holds keeps its contents.
PendingChatImageListPtr MaltroveAppState::pendingChatImagesForSession(const QString &sessionId) const
{
    const auto found = mPendingChatImages.find(sessionId);
    return found == mPendingChatImages.end() ? emptyPendingChatImageList() : found->second;
}

// False means there was no reader or no image, and the caller may paste text; true means the paste
// is dealt with, even when it failed and the error was shown.
QCoro::Task<bool> MaltroveAppState::pastePromptImageForSession(QString sessionId)
{
    // Without a reader nobody answers the clipboard channel: the caller pastes text instead.
    const std::shared_ptr<ChatImageClipboardReader> reader = mServices.clipboardReader;
    if (!reader)
        co_return false;
    const AliveToken alive = aliveToken();

    std::optional<ChatClipboardImage> image;
    std::optional<QString> failureText;
    try {
        image = co_await reader->readImage();
    } catch (const ClipboardChannelError &error) {
        failureText = error.message.isEmpty() ? QStringLiteral("读取剪贴板图片失败") : error.message;
    } catch (const ClipboardImageFormatError &) {
        failureText = QStringLiteral("剪贴板图片数据格式异常");
    }
    if (failureText) {
        if (alive)
            showPromptPasteError(sessionId, *failureText);
        co_return true;
    }
    if (!image)
        co_return false;
    // True although nothing was stored: an image was found, so the caller must not paste text as
    // well.
    if (!alive)
        co_return true;

    setState([&] {
        // The list is looked up after the read, so images added or removed during the wait are
        // respected.
        auto images = std::make_shared<PendingChatImageList>(*pendingChatImagesForSession(sessionId));
        // One counter serves all sessions: at 4 this image becomes clipboard-4, and the next is
        // clipboard-5 even in another session.
        images->push_back(PendingChatImage{QStringLiteral("clipboard-%1").arg(mPastedImageCounter),
                                           std::move(image->bytes), std::move(image->contentType)});
        ++mPastedImageCounter;
        mPendingChatImages[sessionId] = std::move(images);
        if (isActiveSession(sessionId))
            mErrorMessage.reset();
    });
    co_return true;
}

void MaltroveAppState::removePendingChatImageForSession(const QString &sessionId, const QString &imageId)
{
    const auto found = mPendingChatImages.find(sessionId);
    if (found == mPendingChatImages.end())
        return;
    PendingChatImageList kept;
    for (const PendingChatImage &image : *found->second) {
        if (image.id != imageId)
            kept.push_back(image);
    }
    // An unknown identifier leaves the list object as it is, so nothing counts as new content.
    if (kept.size() == found->second->size())
        return;
    setState([&] {
        // Removing the last image drops the entry instead of storing an empty list.
        if (kept.empty())
            mPendingChatImages.erase(found);
        else
            found->second = std::make_shared<const PendingChatImageList>(std::move(kept));
    });
}

void MaltroveAppState::showPromptPasteError(const QString &sessionId, const QString &message)
{
    setState([&] {
        mErrorMessage = message;
        runtimeFor(sessionId).lastError = message;
    });
}
