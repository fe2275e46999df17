#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QTimer;
class SessionEventStream;

// When the watchdog looks at a stream and how long repairs wait after failures; tests shorten them.
struct StreamWatchdogTimings {
    // A live stream that has brought nothing for this long, not even a keep-alive comment, is checked
    // against the backend: three keep-alives missed from a backend that sends one every 15 seconds.
    std::chrono::milliseconds silence{45'000};
    // The first repair after a sound stream broke starts at once; each further failure in a row waits
    // twice as long as the one before, from `firstRetryDelay` up to `longestRetryDelay`.
    std::chrono::milliseconds firstRetryDelay{1'000};
    std::chrono::milliseconds longestRetryDelay{30'000};
};

// The wait before the next attempt after `failuresInARow` failures: none after none, then the first delay,
// doubling up to the longest.
std::chrono::milliseconds backOffDelay(const StreamWatchdogTimings &timings, int failuresInARow);

// Keeps the sessions that should be followed live, live, without storms:
// - silence: a stream that has brought no bytes for `silence` is reported (`onSilence`) so that the
//   controller can ask the backend whether it missed anything; a connection that died without a word
//   (sleep and resume, a proxy dropping it) is found within that time and one request;
// - back-off: repairs are paced by the failures in a row of their session (`scheduleRepair`), so a
//   backend that refuses streams or stopped answering is asked again at a growing interval, not at the
//   pace of its refusals.
// It holds no session state besides timers and counts; the controller decides what a report means.
class SessionStreamWatchdog : public QObject {
public:
    // The stream attached under `generation` has been silent for the whole silence period.
    using SilenceHandler = std::function<void(const QString &sessionId, qint64 generation)>;
    // A repair put off by the back-off is due now.
    using RepairHandler = std::function<void(const QString &sessionId, bool reopen)>;

    SessionStreamWatchdog(SilenceHandler onSilence, RepairHandler onRepairDue, QObject *parent = nullptr);
    ~SessionStreamWatchdog() override;

    void setTimings(const StreamWatchdogTimings &timings) { mTimings = timings; }
    const StreamWatchdogTimings &timings() const { return mTimings; }

    // Watches the stream just attached to the session under `generation`, in place of any earlier one.
    void watch(const QString &sessionId, qint64 generation, std::weak_ptr<SessionEventStream> stream);
    // Watches the same stream for another silence period, unless another stream replaced it meanwhile.
    void rearm(const QString &sessionId, qint64 generation);

    // Runs `onRepairDue` for the session: at once when nothing failed since its stream last proved sound,
    // otherwise after the back-off delay of its failures in a row. Each call counts as one more failure.
    void scheduleRepair(const QString &sessionId, bool reopen);
    // The session's stream proved sound: the next failure is repaired at once again.
    void noteSound(const QString &sessionId);
    // The delay the next scheduled repair of the session would wait.
    std::chrono::milliseconds nextRepairDelay(const QString &sessionId) const;

    // Forgets every session (a new sign-in).
    void clear();

private:
    struct Watch;
    Watch &watchFor(const QString &sessionId);
    void onSilenceTimer(const QString &sessionId);

    SilenceHandler mOnSilence;
    RepairHandler mOnRepairDue;
    StreamWatchdogTimings mTimings;
    std::map<QString, std::unique_ptr<Watch>> mWatches;
};
