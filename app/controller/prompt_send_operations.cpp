// The per-session prompt inputs and send queues: a prompt is queued at once and sent by the session's
// one drain, strictly in order; a failed send puts everything back into the input and pending images.
#include "controller/maltrove_app_state.h"

#include "api/api_failures.h"
#include "core/detached_task.h"
#include "session/session_recency.h"

namespace {

const QString kSendFailedText = QStringLiteral("发送输入失败");

// The listed session, else the active one when it is not (or no longer) listed.
std::optional<SessionSummary> promptSessionSummary(const MaltroveAppState &state, const QString &sessionId)
{
    if (std::optional<SessionSummary> listed = sessionById(*state.sessions(), sessionId))
        return listed;
    if (state.isActiveSession(sessionId))
        return state.activeSession();
    return std::nullopt;
}

} // namespace

const PromptQueue *MaltroveAppState::promptQueue(const QString &sessionId) const
{
    const auto found = mPromptQueues.find(sessionId);
    return found == mPromptQueues.end() ? nullptr : &found->second;
}

EditableText *MaltroveAppState::promptControllerForSession(const QString &sessionId)
{
    if (const auto found = mPromptControllers.find(sessionId); found != mPromptControllers.end())
        return found->second.get();
    auto input = std::make_unique<EditableText>(runtimeFor(sessionId).draftPrompt);
    // The draft outlives the input widget: a tile that is rebuilt shows the text where it was left.
    QObject::connect(input.get(), &EditableText::textChanged, this,
                     [this, sessionId](const QString &text) { runtimeFor(sessionId).draftPrompt = text; });
    return mPromptControllers.emplace(sessionId, std::move(input)).first->second.get();
}

QCoro::Task<> MaltroveAppState::sendPrompt()
{
    if (!mActiveSession)
        co_return;
    co_await sendPromptForSession(mActiveSession->sessionId);
}

QCoro::Task<> MaltroveAppState::sendPromptForSession(QString sessionId)
{
    if (!mClient)
        co_return;
    EditableText *input = promptControllerForSession(sessionId);
    const QString text = input->text().trimmed();
    PendingChatImageList images = *pendingChatImagesForSession(sessionId);
    if (text.isEmpty() && images.empty())
        co_return;

    const std::optional<SessionSummary> summary = promptSessionSummary(*this, sessionId);
    PromptQueue &queue = mPromptQueues[sessionId];
    const bool asCorrection =
        (summary && summary->hasRunningExecution()) || mSendingPromptSessionIds.contains(sessionId) || !queue.empty();
    queue.push_back(QueuedPrompt{text, std::move(images), asCorrection, mClient});

    // The input empties before anything is sent, so the user can go on typing.
    input->clear();
    runtimeFor(sessionId).draftPrompt.clear();
    setState([this, &sessionId] {
        mPendingChatImages.erase(sessionId);
        mErrorMessage.reset();
    });
    startDetached(drainPromptSendQueue(sessionId));
}

QCoro::Task<> MaltroveAppState::drainPromptSendQueue(QString sessionId)
{
    // Only the caller that takes the session's lock drains; the others have just queued their prompt.
    if (mSendingPromptSessionIds.contains(sessionId))
        co_return;
    mSendingPromptSessionIds.insert(sessionId);

    const AliveToken alive = aliveToken();
    // Runs on every way out, also when an unexpected failure passes through.
    struct Unlock {
        MaltroveAppState *state;
        const AliveToken &alive;
        const QString &sessionId;
        ~Unlock()
        {
            if (!alive)
                return;
            state->mSendingPromptSessionIds.remove(sessionId);
            if (const auto queue = state->mPromptQueues.find(sessionId);
                queue != state->mPromptQueues.end() && queue->second.empty())
                state->mPromptQueues.erase(queue);
        }
    } unlock{this, alive, sessionId};

    while (alive) {
        const auto queue = mPromptQueues.find(sessionId);
        if (queue == mPromptQueues.end() || queue->second.empty())
            break;
        QueuedPrompt prompt = std::move(queue->second.front());
        queue->second.pop_front();
        // Written for a sign-in that has ended: dropped with the rest of that sign-in's inputs.
        if (!isSignedInWith(prompt.client))
            continue;

        std::optional<QString> failureText;
        try {
            co_await sendQueuedPromptForSession(sessionId, prompt);
        } catch (const MaltroveApiException &error) {
            failureText = promptSendErrorMessage(error);
        } catch (...) {
            failureText = kSendFailedText;
        }
        if (!failureText)
            continue;

        // With the controller gone there is no input or draft left to put the prompts back into; with its
        // sign-in ended (which is also what cut the send short) the input it came from is gone.
        if (!alive)
            co_return;
        if (!isSignedInWith(prompt.client))
            continue;
        restoreFailedPromptQueue(sessionId, prompt, mPromptQueues[sessionId]);
        setState([this, &failureText] { mErrorMessage = *failureText; });
        co_await recoverPromptSessionAfterSendError(sessionId);
        // The queue was emptied above; a prompt sent during the refresh found the drain still running and
        // waits in it, so it is sent now rather than left behind until some later send.
    }
}

QCoro::Task<> MaltroveAppState::sendQueuedPromptForSession(QString sessionId, QueuedPrompt prompt)
{
    if (!prompt.client)
        co_return;
    const AliveToken alive = aliveToken();
    // The backend it was written for, even if a sign-in replaces it meanwhile.
    const std::shared_ptr<MaltroveApiClient> sendingClient = prompt.client;
    const std::optional<SessionSummary> summary = promptSessionSummary(*this, sessionId);
    const bool correction = prompt.asCorrection || (summary && summary->hasRunningExecution());

    std::vector<ChatImageAttachmentReference> attachments =
        co_await uploadQueuedChatImages(sendingClient, prompt.images, sessionId);
    if (!alive)
        co_return;
    if (correction)
        co_await sendingClient->steerExecution(sessionId, prompt.text, MaltroveApiClient::newRequestId(),
                                               std::move(attachments));
    else
        co_await sendingClient->createExecution(sessionId, prompt.text, MaltroveApiClient::newRequestId(),
                                                std::move(attachments));
    // The refresh reads the signed-in backend, which is only this one while its sign-in stands.
    if (!alive || !isSignedInWith(sendingClient))
        co_return;
    co_await refreshPromptSessionAfterSend(sessionId);
}

QCoro::Task<std::vector<ChatImageAttachmentReference>>
MaltroveAppState::uploadQueuedChatImages(std::shared_ptr<MaltroveApiClient> sendingClient, PendingChatImageList images,
                                         QString sessionId)
{
    std::vector<ChatImageAttachmentReference> attachments;
    attachments.reserve(images.size());
    // One at a time and in order; the first failure ends the send.
    for (const PendingChatImage &image : images) {
        const SessionImageAttachment uploaded =
            co_await sendingClient->uploadSessionImageAttachment(sessionId, image.bytes, image.contentType);
        attachments.push_back(ChatImageAttachmentReference{uploaded.relativePath});
    }
    co_return attachments;
}

void MaltroveAppState::restoreFailedPromptQueue(const QString &sessionId, const QueuedPrompt &failed,
                                                PromptQueue &queue)
{
    PromptQueue unsent{failed};
    unsent.insert(unsent.end(), std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
    queue.clear();

    // Text typed and images pasted while the prompts were sending stay, after the restored ones: replacing
    // either would lose something the user wrote.
    const auto input = mPromptControllers.find(sessionId);
    const PendingChatImageListPtr pastedMeanwhile = pendingChatImagesForSession(sessionId);
    UnsentPromptInput restored = takeBackUnsentPrompts(
        unsent, {input == mPromptControllers.end() ? QString() : input->second->text(), *pastedMeanwhile});
    runtimeFor(sessionId).draftPrompt = restored.text;
    if (input != mPromptControllers.end())
        input->second->setText(restored.text);

    if (restored.images.size() == pastedMeanwhile->size())
        return;
    setState([&] {
        mPendingChatImages[sessionId] = std::make_shared<const PendingChatImageList>(std::move(restored.images));
    });
}

QCoro::Task<> MaltroveAppState::refreshPromptSessionAfterSend(QString sessionId)
{
    co_await refreshSessionFromBackend(sessionId);
}

QCoro::Task<> MaltroveAppState::recoverPromptSessionAfterSendError(QString sessionId)
{
    // The send's own error is already on screen; a failing refresh would only hide it.
    try {
        co_await refreshPromptSessionAfterSend(sessionId);
    } catch (...) {
    }
}

QString MaltroveAppState::promptSendErrorMessage(const MaltroveApiException &error)
{
    static const std::pair<const char *, const char *> texts[] = {
        {"execution_not_running", "当前任务已经结束，这条更正没有发送。可以直接作为新输入重新发送。"},
        {"execution_turn_not_started", "当前任务还没进入可更正阶段，请稍后再发送。"},
        {"execution_not_steerable", "当前 Codex turn 不支持运行中更正，请等待任务完成后再发送。"},
        {"execution_stopping", "当前任务正在停止，这条更正没有发送。"},
        {"execution_changed", "当前运行任务已经变化，请刷新后重试。"},
    };
    for (const auto &[code, text] : texts) {
        if (error.code == QLatin1String(code))
            return QString::fromUtf8(text);
    }
    return error.message;
}

QCoro::Task<> MaltroveAppState::stopActiveSession()
{
    if (!mActiveSession)
        co_return;
    co_await stopSessionById(mActiveSession->sessionId);
}
