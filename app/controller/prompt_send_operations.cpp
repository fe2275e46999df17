// The per-session prompt inputs and send queues: a prompt is queued at once and sent by the session's
// one drain, strictly in order; a failed send puts everything back into the input and pending images.
#include "controller/maltrove_app_state.h"

#include "api/api_failures.h"
#include "core/detached_task.h"
#include "core/logging.h"
#include "session/session_recency.h"

#include <QCoroTimer>

namespace {

const QString kSendFailedText = QStringLiteral("发送输入失败");

// The posts of a prompt all ended without an answer: the backend may or may not have taken it.
class PromptNotConfirmed : public std::exception {
public:
    PromptNotConfirmed(std::exception_ptr cause, bool asCorrection) : cause(std::move(cause)), asCorrection(asCorrection)
    {
    }
    const char *what() const noexcept override { return "the prompt's posts got no answer"; }
    std::exception_ptr cause;
    bool asCorrection; // the kind it was posted as, which a repeated request id must keep
};

// The user learns that sending the same text again is safe: it keeps its request id.
QString unconfirmedSendText(const std::exception_ptr &failure)
{
    return QStringLiteral("无法确认这条输入是否已送达（%1）。原样再次发送不会重复执行。")
        .arg(failureMessage(failure, QStringLiteral("连接中断")));
}

bool sameImages(const PendingChatImageList &a, const PendingChatImageList &b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const PendingChatImage &x, const PendingChatImage &y) { return x.id == y.id; });
}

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
    QueuedPrompt prompt{text, std::move(images), asCorrection, mClient, MaltroveApiClient::newRequestId()};
    // Sent again unchanged after a post that got no answer: the same request and the same kind of post,
    // so that the backend recognises it if the first one reached it.
    if (const auto unconfirmed = mUnconfirmedPrompts.find(sessionId); unconfirmed != mUnconfirmedPrompts.end()
        && unconfirmed->second.client == mClient && unconfirmed->second.text == prompt.text
        && sameImages(unconfirmed->second.images, prompt.images)) {
        prompt.requestId = unconfirmed->second.requestId;
        prompt.asCorrection = unconfirmed->second.asCorrection;
        mUnconfirmedPrompts.erase(unconfirmed);
    }
    qCInfo(lcController) << "prompt queued for session" << sessionId << "request" << prompt.requestId
                         << (prompt.asCorrection ? "as a correction" : "as an execution");
    queue.push_back(std::move(prompt));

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

        std::exception_ptr failure;
        bool unconfirmed = false;
        try {
            co_await sendQueuedPromptForSession(sessionId, prompt);
        } catch (const PromptNotConfirmed &notConfirmed) {
            failure = notConfirmed.cause;
            unconfirmed = true;
            prompt.asCorrection = notConfirmed.asCorrection;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        QString failureText = kSendFailedText;
        if (unconfirmed) {
            failureText = unconfirmedSendText(failure);
        } else {
            try {
                std::rethrow_exception(failure);
            } catch (const MaltroveApiException &error) {
                failureText = promptSendErrorMessage(error);
            } catch (...) {
            }
        }
        qCWarning(lcController) << "prompt for session" << sessionId << "request" << prompt.requestId
                                << (unconfirmed ? "not confirmed:" : "refused:") << failureSummary(failure);

        // With the controller gone there is no input or draft left to put the prompts back into; with its
        // sign-in ended (which is also what cut the send short) the input it came from is gone.
        if (!alive)
            co_return;
        if (!isSignedInWith(prompt.client))
            continue;
        restoreFailedPromptQueue(sessionId, prompt, mPromptQueues[sessionId]);
        if (unconfirmed)
            mUnconfirmedPrompts[sessionId] = prompt;
        setState([this, &failureText] { mErrorMessage = failureText; });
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
    co_await postPrompt(sendingClient, sessionId, prompt, correction, std::move(attachments), mConnectionSettings);

    // From here on the prompt is sent: whatever fails now is the view of it, which the stream and its
    // catch-up repair. Putting it back would have the user send it a second time.
    // The refresh reads the signed-in backend, which is only this one while its sign-in stands.
    if (!alive || !isSignedInWith(sendingClient))
        co_return;
    std::exception_ptr refreshFailure;
    try {
        co_await refreshPromptSessionAfterSend(sessionId);
    } catch (...) {
        refreshFailure = std::current_exception();
    }
    if (!refreshFailure || !alive || !isSignedInWith(sendingClient))
        co_return;
    qCWarning(lcController) << "session" << sessionId << "not refreshed after a sent prompt:"
                            << failureSummary(refreshFailure);
    setState([&] {
        const QString text = QStringLiteral("输入已发送，但刷新会话失败（%1），正在重新读取")
                                 .arg(failureMessage(refreshFailure, QStringLiteral("无法连接 Maltrove 后端")));
        runtimeFor(sessionId).lastError = text;
        if (isActiveSession(sessionId))
            mErrorMessage = text;
    });
    mStreamWatchdog.scheduleRepair(sessionId, true);
}

QCoro::Task<> MaltroveAppState::postPrompt(std::shared_ptr<MaltroveApiClient> sendingClient, QString sessionId,
                                           QueuedPrompt prompt, bool correction,
                                           std::vector<ChatImageAttachmentReference> attachments,
                                           ConnectionSettings settings)
{
    bool outcomeOpen = false; // some post may have reached the backend without an answer coming back
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            if (correction)
                co_await sendingClient->steerExecution(sessionId, prompt.text, prompt.requestId, attachments);
            else
                co_await sendingClient->createExecution(sessionId, prompt.text, prompt.requestId, attachments);
            qCInfo(lcController) << "prompt for session" << sessionId << "request" << prompt.requestId << "sent";
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        outcomeOpen = outcomeOpen || leavesOutcomeOpen(failure);
        // A closed client ends with its sign-in. A refusal is an answer, unless an earlier post may have
        // been taken: the refusal does not say the prompt was not.
        const bool lastAttempt = attempt >= settings.promptPostAttempts || !isTransientFailure(failure);
        if (sendingClient->isClosed() || (lastAttempt && !outcomeOpen))
            std::rethrow_exception(failure);
        if (lastAttempt)
            throw PromptNotConfirmed(failure, correction);
        const std::chrono::milliseconds delay = backOffDelay(settings.watchdog, attempt);
        qCInfo(lcController) << "prompt for session" << sessionId << "request" << prompt.requestId
                             << "got no answer:" << failureSummary(failure) << "- posting it again in" << delay.count()
                             << "ms";
        co_await QCoro::sleepFor(delay);
        if (sendingClient->isClosed())
            std::rethrow_exception(failure);
    }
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
