#pragma once

// Backends for the controller's tests, both over real HTTP on 127.0.0.1: a scripted one whose answers,
// event pages and event streams each test sets, and the in-process development backend for whole flows.

#include "api/json.h"
#include "controller/maltrove_app_state.h"

#include "scripted_server.h"
#include "server.h"

#include <QTemporaryDir>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace controllertest {

using namespace std::chrono_literals;

// Repairs and repeated posts follow one another at once (a millisecond or a few apart) instead of seconds;
// a silent stream is only looked at after an hour, so the watchdog stays out of tests that do not ask for it.
ConnectionSettings quickConnectionSettings();

Json sessionJson(const std::string &id, const std::string &executionStatus = "idle", qint64 lastActiveAtUnix = 3);
Json eventJson(const std::string &sessionId, qint64 seq, const std::string &kind = "status");
Json bootstrapJson(Json sessions);

// Server-sent-event messages.
std::string sseEvent(const Json &event);
std::string sseEnd(const std::string &sessionId, qint64 lastSeq);
std::string sseError(const std::string &code, const std::string &message);

// A stream that sends `chunks` and then, unless `cut`, stays open (sending comments) until the client
// goes away; with `cut` the connection drops after the chunks.
testsupport::ScriptedResponse streamOf(std::vector<std::string> chunks, bool cut = false);
// A stream that answers, sends one comment and then nothing at all for as long as the server runs: a
// connection that died without a word.
testsupport::ScriptedResponse silentStream();
// A stream that sends `chunks` and then ends normally.
testsupport::ScriptedResponse endedStreamOf(std::vector<std::string> chunks);

// The sequence numbers of a session's events as the client holds them.
std::vector<qint64> heldSeqs(const MaltroveAppState &state, const QString &sessionId);

// Scripted answers for sessions, their paged events and their streams. Answers are computed from the
// state set here at the time a request arrives (requests are answered on the server's threads).
class ScriptedBackend {
public:
    ScriptedBackend();

    // Adds or replaces a session; the session list and the bootstrap name them in the order first added.
    // Reads of the session report the last of its events (putEvents) as its "last_seq".
    void putSession(const Json &summary);
    // Leaves the session out of the list and the bootstrap from now on; it can still be read.
    void unlist(const std::string &id);
    void failSession(const std::string &id, int status, const std::string &code, const std::string &message);
    // The session's full event list; pages of at most 100 events after "after_seq" are cut from it.
    void putEvents(const std::string &id, std::vector<Json> events);
    // The next event-page request of the session gets this page instead (once `latch` is open).
    void queueEventsPage(const std::string &id, std::vector<Json> items, qint64 lastSeq,
                         std::shared_ptr<testsupport::Latch> latch = nullptr);
    // Event-page requests of the session after `after` wait for `latch` before their answer goes out.
    void holdEventPagesAfter(const std::string &id, qint64 after, std::shared_ptr<testsupport::Latch> latch);
    // The next `times` event-page requests of the session after `after` are refused with this error.
    void failEventPagesAfter(const std::string &id, qint64 after, int times, int status, const std::string &code,
                             const std::string &message);
    // The next stream request of the session gets this answer; without one a stream stays open, silent.
    void queueStream(const std::string &id, testsupport::ScriptedResponse response);

    // "after_seq" of every event-page and every stream request of the session, in arrival order.
    std::vector<qint64> eventPageAfters(const std::string &id) const;
    std::vector<qint64> streamAfters(const std::string &id) const;
    std::size_t sessionReads(const std::string &id) const;

    // Signs `state` in here (which opens the bootstrap's first session).
    void signIn(MaltroveAppState &state);

private:
    void route(const std::string &id);
    Json listJson() const;

    struct QueuedPage {
        Json page;
        std::shared_ptr<testsupport::Latch> latch;
    };
    mutable std::mutex mMutex;
    std::vector<std::string> mOrder;
    std::map<std::string, Json> mSessions;
    std::map<std::string, std::vector<Json>> mEvents;
    std::map<std::string, std::deque<QueuedPage>> mPages;
    struct PageIntercept {
        std::shared_ptr<testsupport::Latch> latch;
        int failuresLeft = 0;
        int status = 0;
        std::string code;
        std::string message;
    };
    std::map<std::pair<std::string, qint64>, PageIntercept> mPageIntercepts; // by session and "after_seq"
    std::map<std::string, std::deque<testsupport::ScriptedResponse>> mStreams;

public:
    // Declared last: it stops (and with it the handlers reading the fields above) before they go.
    testsupport::ScriptedServer server;
};

// The development backend in this process, on a free port, with project folders to create sessions on.
class Devserver {
public:
    explicit Devserver(devserver::Options options = defaultOptions());
    ~Devserver();

    static devserver::Options defaultOptions();

    devserver::Server &server() { return *mServer; }
    devserver::Backend &backend() { return mServer->backend(); }
    QString baseUrl() const;
    QString adminKey() const;
    // A new folder under the temporary directory.
    QString makeProject(const QString &name);
    // Signs `state` in through the sign-in fields.
    void signIn(MaltroveAppState &state);

private:
    QTemporaryDir mDirectory;
    std::unique_ptr<devserver::Server> mServer;
};

// The backend's full event list of a session, compacted as the client holds it.
SessionEventList compactedBackendEvents(devserver::Backend &backend, const QString &sessionId);

// Releases a signed-in controller's client before its backend stops, so the backend need not wait out
// its idle connections.
void release(MaltroveAppState &state);

} // namespace controllertest
