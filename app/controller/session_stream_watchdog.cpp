/*
 * Paces two single-shot timers per session, one for a silent stream and one for a delayed repair.
 * Attaching a stream starts the silence timer; when it runs out, the stream's own silence is
 * measured and either the rest of the period is waited or the silence handler is called. Failures
 * raise a per-session count that sets the wait before the repair handler runs, and only a sound
 * stream or clearing resets it. Attaching a new stream leaves the count alone, so reconnects that
 * keep breaking still slow down.
 */
#include "controller/session_stream_watchdog.h"

#include "api/session_event_stream.h"

#include <QTimer>

#include <algorithm>
#include <utility>

std::chrono::milliseconds backOffDelay(const StreamWatchdogTimings &timings, int failuresInARow)
{
    if (failuresInARow <= 0)
        return std::chrono::milliseconds(0);
    std::chrono::milliseconds delay = timings.firstRetryDelay;
    // With 1 s and 30 s, failures 1 to 6 give 1, 2, 4, 8, 16 and 30 s. Stopping at the limit also
    // keeps a long row of failures from overflowing the delay.
    for (int doubled = 1; doubled < failuresInARow && delay < timings.longestRetryDelay; ++doubled)
        delay *= 2;
    return std::min(delay, timings.longestRetryDelay);
}

struct SessionStreamWatchdog::Watch {
    QTimer silenceTimer;
    qint64 generation = -1;
    // Weak, so that watching does not keep a released stream alive.
    std::weak_ptr<SessionEventStream> stream;

    int failuresInARow = 0;
    QTimer repairTimer;
    bool repairReopens = false;
};

SessionStreamWatchdog::SessionStreamWatchdog(SilenceHandler onSilence, RepairHandler onRepairDue, QObject *parent)
    : QObject(parent),
      mOnSilence(std::move(onSilence)),
      mOnRepairDue(std::move(onRepairDue))
{
}

// Defaulted here because destroying the map needs the complete Watch type.
SessionStreamWatchdog::~SessionStreamWatchdog() = default;

SessionStreamWatchdog::Watch &SessionStreamWatchdog::watchFor(const QString &sessionId)
{
    std::unique_ptr<Watch> &watch = mWatches[sessionId];
    if (!watch) {
        watch = std::make_unique<Watch>();
        watch->silenceTimer.setSingleShot(true);
        watch->repairTimer.setSingleShot(true);
        connect(&watch->silenceTimer, &QTimer::timeout, this, [this, sessionId] { onSilenceTimer(sessionId); });
        connect(&watch->repairTimer, &QTimer::timeout, this, [this, sessionId] {
            const auto found = mWatches.find(sessionId);
            // The flag is cleared before the handler runs, so a repair scheduled from inside it
            // starts with its own choice.
            if (found != mWatches.end())
                mOnRepairDue(sessionId, std::exchange(found->second->repairReopens, false));
        });
    }
    return *watch;
}

void SessionStreamWatchdog::watch(const QString &sessionId, qint64 generation, std::weak_ptr<SessionEventStream> stream)
{
    Watch &watch = watchFor(sessionId);
    watch.generation = generation;
    watch.stream = std::move(stream);
    watch.silenceTimer.start(mTimings.silence);
}

void SessionStreamWatchdog::rearm(const QString &sessionId, qint64 generation)
{
    const auto found = mWatches.find(sessionId);
    // A late answer about an earlier stream must not put off the deadline of its successor.
    if (found == mWatches.end() || found->second->generation != generation || found->second->stream.expired())
        return;
    found->second->silenceTimer.start(mTimings.silence);
}

void SessionStreamWatchdog::onSilenceTimer(const QString &sessionId)
{
    Watch &watch = *mWatches.at(sessionId);
    const std::shared_ptr<SessionEventStream> stream = watch.stream.lock();
    if (!stream)
        return; // released since: nothing left to watch
    // Bytes that arrived since the timer started put the deadline off; the timer is not restarted for
    // each of them, which would cost more than the stream's own reading.
    const std::chrono::milliseconds silent = stream->silentFor();
    if (silent < mTimings.silence) {
        // With a 45 s period and 30 s of silence, the timer runs for another 15 s.
        watch.silenceTimer.start(mTimings.silence - silent);
        return;
    }
    mOnSilence(sessionId, watch.generation);
}

void SessionStreamWatchdog::scheduleRepair(const QString &sessionId, bool reopen)
{
    // Read before the count goes up, so the first failure waits 0 ms and the second the first
    // retry delay.
    const std::chrono::milliseconds delay = nextRepairDelay(sessionId);
    Watch &watch = watchFor(sessionId);
    ++watch.failuresInARow;
    // One repair per session: a second request before it runs only adds whether to reopen the stream.
    watch.repairReopens = watch.repairReopens || reopen;
    if (!watch.repairTimer.isActive())
        watch.repairTimer.start(delay); // a later turn even without delay: never inside the caller
}

void SessionStreamWatchdog::noteSound(const QString &sessionId)
{
    const auto found = mWatches.find(sessionId);
    // A repair already waiting keeps its time.
    if (found != mWatches.end())
        found->second->failuresInARow = 0;
}

std::chrono::milliseconds SessionStreamWatchdog::nextRepairDelay(const QString &sessionId) const
{
    const auto found = mWatches.find(sessionId);
    return backOffDelay(mTimings, found == mWatches.end() ? 0 : found->second->failuresInARow);
}

void SessionStreamWatchdog::clear()
{
    // Destroys the timers too, so no pending repair or silence check fires afterwards.
    mWatches.clear();
}
