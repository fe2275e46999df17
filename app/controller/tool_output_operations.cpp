#include "controller/maltrove_app_state.h"

#include "controller/client_guard.h"
#include "controller/url_opening.h"
#include "session/event_compaction.h"
#include "session/session_event_kinds.h"

#include <algorithm>

namespace {

bool belongsTo(const SessionEventItem &event, const ToolOutputRequest &request)
{
    if (event.kind != SessionEventKinds::toolOutput || event.executionId != request.executionId)
        return false;
    const std::optional<QString> itemId = payloadString(event.payloadValue());
    return itemId && *itemId == request.itemId;
}

bool isFinalChunk(const Json &payload)
{
    if (!payload.is_object())
        return false;
    const auto phase = payload.find("phase");
    return phase != payload.end() && phase->is_string() && phase->get_ref<const std::string &>() == "completed";
}

// The link schemes a click in the conversation may hand to the desktop: an agent's text is not trusted
// to start other programs through their URL handlers.
bool openableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

} // namespace

QCoro::Task<ToolOutputResult> MaltroveAppState::loadFullToolOutput(ToolOutputRequest request,
                                                                   ToolOutputProgress progress,
                                                                   ToolOutputCancel cancelled)
{
    const ClientGuard guard(*this);
    if (!guard.client)
        co_return ToolOutputResult{};
    // 1. Page through the events after the one before the entry, up to the entry's last event.
    // 2. Join the chunks of the item as they were streamed; a final chunk repeats what was streamed
    //    before it, so it counts only when nothing came before.
    QString text;
    bool held = false;
    qint64 after = request.afterSeq;
    const double span = std::max<qint64>(1, request.lastSeq - request.afterSeq);
    try {
        while (!(cancelled && *cancelled)) {
            const SessionEventsPage page = co_await guard.client->listSessionEvents(request.sessionId, after);
            if (!guard.current() || (cancelled && *cancelled))
                co_return ToolOutputResult{};
            for (const SessionEventItem &event : page.items) {
                if (event.seq > request.lastSeq || !belongsTo(event, request))
                    continue;
                const std::string_view utf8 = payloadText(event);
                const QString chunk = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
                const bool final = isFinalChunk(event.payloadValue());
                if (!final || !held)
                    text += chunk;
                held = held || !chunk.isEmpty();
            }
            if (progress)
                progress(std::clamp((page.lastSeq - request.afterSeq) / span, 0.0, 1.0));
            if (!page.hasMore || page.lastSeq >= request.lastSeq || page.lastSeq <= after)
                co_return ToolOutputResult{text, std::nullopt};
            after = page.lastSeq;
        }
    } catch (const MaltroveApiException &error) {
        co_return ToolOutputResult{std::nullopt, error.message};
    } catch (...) {
        co_return ToolOutputResult{std::nullopt, QStringLiteral("无法读取完整输出")};
    }
    co_return ToolOutputResult{};
}

QCoro::Task<> MaltroveAppState::openConversationLink(QUrl url)
{
    const AliveToken alive = aliveToken();
    const QString prefix = QStringLiteral("无法打开链接：");
    if (!openableLink(url)) {
        setState([&] { mErrorMessage = prefix + url.toString(); });
        co_return;
    }
    const std::optional<QString> failure = co_await openUrlFailure(mServices.urlOpener, url, prefix);
    if (failure && alive)
        setState([&] { mErrorMessage = failure; });
}
