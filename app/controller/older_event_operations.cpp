// Opening a session newest events first: the page after `last_seq` − N is read and shown at once, and
// the older history is read behind it, page by page, while the session stays on screen. The toolbar and
// the prompt stay usable meanwhile; the panel shows how far the reading has come.
#include "controller/maltrove_app_state.h"

#include "api/api_failures.h"
#include "controller/client_guard.h"
#include "core/detached_task.h"
#include "core/logging.h"
#include "core/sleep_while_alive.h"
#include "session/event_compaction.h"


#include <algorithm>
#include <optional>

namespace {

// How many of the newest events an opening reads before it shows the session: one page.
constexpr qint64 newestEventsFirst = 100;

const QString olderEventsUnreadableText = QStringLiteral("事件列表读取失败");

} // namespace

QCoro::Task<> MaltroveAppState::loadSessionEvents(SessionSummary summary, bool replace)
{
    if (!mClient)
        co_return;
    const AliveToken alive = aliveToken();
    const QString sessionId = summary.sessionId;
    const qint64 before = replace ? std::max<qint64>(0, summary.lastSeq - newestEventsFirst) : 0;
    co_await loadEvents(sessionId, replace, before);
    if (alive)
        readOlderEventsIfShown(sessionId);
}

std::optional<OlderSessionEvents> MaltroveAppState::olderEventsForSession(const QString &sessionId) const
{
    const SessionRuntimeState *record = mRuntimeStore.lookup(sessionId);
    if (!record || !record->olderEvents())
        return std::nullopt;
    return *record->olderEvents();
}

void MaltroveAppState::retryOlderEvents(const QString &sessionId)
{
    readOlderEventsIfShown(sessionId);
}

bool MaltroveAppState::isOnScreen(const QString &sessionId) const
{
    const std::vector<QString> shown = sessionsOnScreen();
    return std::find(shown.begin(), shown.end(), sessionId) != shown.end();
}

void MaltroveAppState::readOlderEventsIfShown(const QString &sessionId)
{
    const SessionRuntimeState *record = mRuntimeStore.lookup(sessionId);
    if (!mClient || !record || !record->olderEvents() || record->olderEvents()->reading || !isOnScreen(sessionId))
        return;
    const std::shared_ptr<OlderSessionEvents> older = record->olderEvents();
    setState([&] {
        older->reading = true;
        older->failure.reset();
    });
    startDetached(readOlderEvents(sessionId, older));
}

bool MaltroveAppState::keepsReadingOlderEvents(const QString &sessionId, const std::shared_ptr<OlderSessionEvents> &older)
{
    SessionRuntimeState *record = mRuntimeStore.lookup(sessionId);
    // Reloaded, released or read by another reading meanwhile: this one's events would be held twice.
    if (!record || record->olderEvents() != older)
        return false;
    if (isOnScreen(sessionId))
        return true;
    // Switched away: the reading ends; showing the session again starts a new one.
    qCDebug(lcStream) << "reading the older events of session" << sessionId << "stopped: no longer shown";
    setState([&] { record->stopReadingOlderEvents(); });
    return false;
}

QCoro::Task<> MaltroveAppState::readOlderEvents(QString sessionId, std::shared_ptr<OlderSessionEvents> older)
{
    const ClientGuard guard(*this);
    // Compacted page by page: the raw history is never held at once.
    SessionEventList taken;
    qint64 after = 0;
    int failuresInARow = 0;
    while (after < older->before) {
        std::optional<SessionEventsPage> page;
        std::exception_ptr failure;
        try {
            page = co_await guard.client->listSessionEvents(sessionId, after);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!guard.current() || !keepsReadingOlderEvents(sessionId, older))
            co_return;
        if (failure) {
            qCInfo(lcStream) << "a page of the older events of session" << sessionId << "failed:" << failureSummary(failure);
            // A backend that did not answer is asked again, later each time; one that refused has said its
            // word, which is shown with a retry.
            if (!isTransientFailure(failure)) {
                setState([&] {
                    older->reading = false;
                    older->failure = failureMessage(failure, olderEventsUnreadableText);
                });
                co_return;
            }
            co_await SleepWhileAlive(mLifetime, backOffDelay(mConnectionSettings.watchdog, ++failuresInARow));
            if (!guard.current() || !keepsReadingOlderEvents(sessionId, older))
                co_return;
            continue;
        }
        failuresInARow = 0;
        // The newest events are held already; a page reaching into them stops at their start.
        for (const SessionEventItem &item : page->items) {
            if (item.seq <= older->before)
                appendCompactedSessionEvent(taken, item);
        }
        // A page that does not move on would be asked for again forever.
        const bool movedOn = page->lastSeq > after;
        after = page->lastSeq;
        if (!page->hasMore || !movedOn)
            break;
        setState([&] { older->readUpTo = std::min(after, older->before); });
    }
    setState([&] { runtimeFor(sessionId).prependOlderEvents(std::move(taken)); });
}
