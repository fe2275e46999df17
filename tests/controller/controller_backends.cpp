/*
 * Provides the two kinds of backend that the controller tests sign in to, plus the JSON and
 * event-stream text they answer with. The scripted one registers handlers that run on its server's
 * threads and work out each answer from maps the test fills in, so both sides go through mMutex. A
 * session's routes exist once putSession has run; events, pages and streams set for an id without
 * it are not served. The other wraps the development server and a temporary directory. Both sign
 * in alike: fill the address and key fields, connect, then check that a bootstrap arrived.
 */
#include "controller_backends.h"

#include "model_access_answers.h"
#include "run_task.h"

#include "session/event_compaction.h"

#include <QDir>

#include <gtest/gtest.h>

namespace controllertest {

using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

namespace {

const std::string sessionsPath = "/api/v1/sessions";

std::string sessionPath(const std::string &id)
{
    return sessionsPath + "/" + id;
}

// Gives -1 when the target carries no "after_seq". std::stoll stops at the first character that is
// not a digit, so "…/events?after_seq=12&x=1" gives 12; a key with no number after it makes it
// throw.
qint64 afterSeqOf(const RecordedRequest &request)
{
    const std::string key = "after_seq=";
    // The target, not the query: handlers are given the target only.
    const std::size_t at = request.target.find(key);
    return at == std::string::npos ? -1 : std::stoll(request.target.substr(at + key.size()));
}

std::vector<qint64> aftersOf(const std::vector<RecordedRequest> &requests)
{
    std::vector<qint64> afters;
    for (const RecordedRequest &request : requests)
        afters.push_back(afterSeqOf(request));
    return afters;
}

// The two status fields are fixed, whatever the stored session says. `lastSeq` is passed apart
// from `items`, so a test can make the two disagree.
Json pageJson(std::vector<Json> items, qint64 lastSeq, bool hasMore)
{
    return Json{{"items", std::move(items)},
                {"last_seq", lastSeq},
                {"has_more", hasMore},
                {"session_status", "ready"},
                {"execution_status", "idle"}};
}

// The latch travels inside the response instead of being waited for here. Handlers can therefore
// return, and let go of mMutex, while their answer is still held back.
ScriptedResponse okAnswer(const Json &data, std::shared_ptr<testsupport::Latch> latch = nullptr)
{
    return ScriptedResponse{.body = testsupport::okEnvelope(data), .latch = std::move(latch)};
}

} // namespace

ConnectionSettings quickConnectionSettings()
{
    ConnectionSettings settings;
    settings.watchdog = StreamWatchdogTimings{.silence = 1h, .firstRetryDelay = 1ms, .longestRetryDelay = 8ms};
    return settings;
}

Json sessionJson(const std::string &id, const std::string &executionStatus, qint64 lastActiveAtUnix)
{
    return Json{{"session_id", id},
                {"project_path", "/work/" + id},
                {"title", nullptr},
                {"status", "ready"},
                {"current_execution_status", executionStatus},
                {"codex_thread_resumable", false},
                {"can_start_execution", true},
                {"last_seq", 0},
                {"created_at_unix", 1},
                {"updated_at_unix", 2},
                {"last_active_at_unix", lastActiveAtUnix},
                {"model", nullptr}};
}

// The text follows from the number, so seq 7 carries "event 7", and all events made here share the
// execution "e1".
Json eventJson(const std::string &sessionId, qint64 seq, const std::string &kind)
{
    return Json{{"session_id", sessionId},
                {"seq", seq},
                {"execution_id", "e1"},
                {"kind", kind},
                {"payload", {{"text", "event " + std::to_string(seq)}}}};
}

Json bootstrapJson(Json sessions)
{
    return Json{
        {"sessions", std::move(sessions)},
        {"product", "maltrove-backend"},
        {"api_version", "v1"},
        {"authenticated", true},
        {"codex_app_server", {{"available", true}, {"version", nullptr}, {"message", "ok"}}},
        {"capabilities",
         {{"per_session_sse", true}, {"codex_thread_resume", true}, {"stop_all", true}, {"web_static", false}}}};
}

// The empty line is what ends a message. dump() without an indent writes the JSON on one line,
// which matters because a line break inside it would end the data field early.
std::string sseEvent(const Json &event)
{
    return "event: session_event\ndata: " + event.dump() + "\n\n";
}

std::string sseEnd(const std::string &sessionId, qint64 lastSeq)
{
    return "event: stream_end\ndata: "
        + Json{{"session_id", sessionId}, {"last_seq", lastSeq}, {"reason", "execution_finished"}}.dump() + "\n\n";
}

std::string sseError(const std::string &code, const std::string &message)
{
    return "event: stream_error\ndata: " + Json{{"code", code}, {"message", message}}.dump() + "\n\n";
}

// The 1500 comments at 20 ms apart keep an uncut stream open for about 30 seconds after its own
// chunks.
ScriptedResponse streamOf(std::vector<std::string> chunks, bool cut)
{
    ScriptedResponse response{
        .contentType = "text/event-stream", .streamed = true, .chunkDelay = 20ms, .cutAfterChunks = cut};
    response.chunks = std::move(chunks);
    if (!cut) {
        // Held open for far longer than any test waits; a comment is written every 20 ms, so the server
        // notices at once when the client has gone.
        response.chunks.insert(response.chunks.end(), 1500, ":\n\n");
    }
    return response;
}

// The latch is created here and handed to nobody else, so a test cannot open it. With
// latchBeforeChunk at 1, chunk 0 goes out and chunk 1 waits.
ScriptedResponse silentStream()
{
    return ScriptedResponse{.contentType = "text/event-stream",
                            .streamed = true,
                            .chunks = {":\n", ":\n"},
                            .latch = std::make_shared<testsupport::Latch>(),
                            .latchBeforeChunk = 1};
}

ScriptedResponse endedStreamOf(std::vector<std::string> chunks)
{
    ScriptedResponse response{.contentType = "text/event-stream", .streamed = true, .chunkDelay = 20ms};
    response.chunks = std::move(chunks);
    return response;
}

// The order is the client's own, neither sorted nor stripped of duplicates, so a comparison also
// shows gaps, repeats and misplaced events.
std::vector<qint64> heldSeqs(const MaltroveAppState &state, const QString &sessionId)
{
    std::vector<qint64> seqs;
    for (const SessionEventItem &event : *state.eventsForSession(sessionId))
        seqs.push_back(event.seq);
    return seqs;
}

ScriptedBackend::ScriptedBackend()
{
    model_access_answers::answerModelAccessReads(server);
    // The list is built again for each request, so a session put or unlisted after sign-in shows
    // in the next read.
    server.respondWith("GET", "/api/v1/bootstrap",
                       [this](const RecordedRequest &) { return okAnswer(bootstrapJson(listJson()["items"])); });
    server.respondWith("GET", sessionsPath, [this](const RecordedRequest &) { return okAnswer(listJson()); });
}

// Takes mMutex itself, and the mutex is not recursive, so a caller must not hold it already. at()
// finds each id because putSession fills mOrder and mSessions under one lock and nothing removes
// from mSessions. Summaries go out as stored: "last_seq" here does not follow putEvents as it does
// in a session's own read.
Json ScriptedBackend::listJson() const
{
    std::lock_guard lock(mMutex);
    Json items = Json::array();
    for (const std::string &id : mOrder)
        items.push_back(mSessions.at(id));
    return Json{{"items", std::move(items)}};
}

void ScriptedBackend::route(const std::string &id)
{
    // `id` is captured by value because the handler outlives the reference passed to route().
    server.respondWith("GET", sessionPath(id), [this, id](const RecordedRequest &) {
        std::lock_guard lock(mMutex);
        Json summary = mSessions.at(id);
        // Changes the copy that is sent, not the stored summary. The last event is taken to have
        // the highest number, so the list must be in ascending order.
        if (const std::vector<Json> &events = mEvents[id]; !events.empty())
            summary["last_seq"] = events.back()["seq"];
        return okAnswer(summary);
    });
    server.respondWith("GET", sessionPath(id) + "/events", [this, id](const RecordedRequest &request) {
        std::lock_guard lock(mMutex);
        // A queued page goes before everything else: it answers whatever "after_seq" was asked
        // for, and it neither waits for an intercept's latch nor uses up one of its failures.
        if (auto &queued = mPages[id]; !queued.empty()) {
            QueuedPage next = std::move(queued.front());
            queued.pop_front();
            return okAnswer(next.page, next.latch);
        }
        const qint64 after = afterSeqOf(request);
        std::shared_ptr<testsupport::Latch> latch;
        // The match is exact: an intercept for 100 leaves a request after 99 alone. A request
        // without "after_seq" looks up -1.
        if (const auto found = mPageIntercepts.find({id, after}); found != mPageIntercepts.end()) {
            PageIntercept &intercept = found->second;
            // Refusals come first and carry no latch. With two failures and a latch on the same
            // key, two requests are refused at once and the third is held.
            if (intercept.failuresLeft > 0) {
                --intercept.failuresLeft;
                return ScriptedResponse{.status = intercept.status,
                                        .body = testsupport::errorEnvelope(intercept.code, intercept.message)};
            }
            // Copied, not moved, so later requests for the same position get the same latch.
            latch = intercept.latch;
        }
        std::vector<Json> items;
        bool hasMore = false;
        for (const Json &event : mEvents[id]) {
            if (event["seq"].get<qint64>() <= after)
                continue;
            // has_more is set on meeting a 101st match, not on filling the page. With events 1 to
            // 250, a read after 0 gives 1 to 100 and more, after 100 gives 101 to 200 and more,
            // and after 200 gives 201 to 250 and no more. Exactly 100 matches report no more.
            if (items.size() == 100) {
                hasMore = true;
                break;
            }
            items.push_back(event);
        }
        // Has to be read before `items` is moved into the page. An empty page repeats the position
        // asked for, so the reader's place does not move.
        const qint64 lastSeq = items.empty() ? after : items.back()["seq"].get<qint64>();
        return okAnswer(pageJson(std::move(items), lastSeq, hasMore), latch);
    });
    // Queued streams go out in the order they were queued, without regard to the request's
    // "after_seq".
    server.respondWith("GET", sessionPath(id) + "/stream", [this, id](const RecordedRequest &) {
        std::lock_guard lock(mMutex);
        auto &queued = mStreams[id];
        if (queued.empty())
            return streamOf({});
        ScriptedResponse next = std::move(queued.front());
        queued.pop_front();
        return next;
    });
}

void ScriptedBackend::putSession(const Json &summary)
{
    const std::string id = summary["session_id"].get<std::string>();
    {
        std::lock_guard lock(mMutex);
        // unlist() leaves the id in mSessions, so putting an unlisted session again updates its
        // reads but does not return it to the list.
        if (!mSessions.contains(id))
            mOrder.push_back(id);
        mSessions[id] = summary;
    }
    // Comes after the summary is stored; a request served in between would otherwise fail in
    // mSessions.at(id).
    route(id);
}

void ScriptedBackend::unlist(const std::string &id)
{
    std::lock_guard lock(mMutex);
    std::erase(mOrder, id);
}

void ScriptedBackend::failSession(const std::string &id, int status, const std::string &code,
                                  const std::string &message)
{
    // Set for the session's own path alone. The stored summary stays, so the list and the
    // bootstrap still name the session.
    server.respondError("GET", sessionPath(id), status, code, message);
}

// Replaces the whole list instead of adding to it. Events must be in ascending "seq" order, since
// the handlers take the last one as the newest.
void ScriptedBackend::putEvents(const std::string &id, std::vector<Json> events)
{
    std::lock_guard lock(mMutex);
    mEvents[id] = std::move(events);
}

void ScriptedBackend::queueEventsPage(const std::string &id, std::vector<Json> items, qint64 lastSeq,
                                      std::shared_ptr<testsupport::Latch> latch)
{
    std::lock_guard lock(mMutex);
    mPages[id].push_back(QueuedPage{pageJson(std::move(items), lastSeq, false), std::move(latch)});
}

void ScriptedBackend::holdEventPagesAfter(const std::string &id, qint64 after, std::shared_ptr<testsupport::Latch> latch)
{
    std::lock_guard lock(mMutex);
    mPageIntercepts[{id, after}].latch = std::move(latch);
}

void ScriptedBackend::failEventPagesAfter(const std::string &id, qint64 after, int times, int status,
                                          const std::string &code, const std::string &message)
{
    std::lock_guard lock(mMutex);
    // Leaves the entry's latch untouched, just as holdEventPagesAfter leaves the failure fields,
    // so the two can be combined on one key in either order.
    PageIntercept &intercept = mPageIntercepts[{id, after}];
    intercept.failuresLeft = times;
    intercept.status = status;
    intercept.code = code;
    intercept.message = message;
}

void ScriptedBackend::queueStream(const std::string &id, ScriptedResponse response)
{
    std::lock_guard lock(mMutex);
    mStreams[id].push_back(std::move(response));
}

// Read from the server's own record of requests, so refused and held ones count too; -1 stands for
// a request that named no position.
std::vector<qint64> ScriptedBackend::eventPageAfters(const std::string &id) const
{
    return aftersOf(server.requestsTo(sessionPath(id) + "/events"));
}

std::vector<qint64> ScriptedBackend::streamAfters(const std::string &id) const
{
    return aftersOf(server.requestsTo(sessionPath(id) + "/stream"));
}

std::size_t ScriptedBackend::sessionReads(const std::string &id) const
{
    return server.requestsTo(sessionPath(id)).size();
}

void ScriptedBackend::signIn(MaltroveAppState &state)
{
    state.baseUrlController()->setText(server.baseUrl().toString());
    state.adminKeyController()->setText(QStringLiteral("key"));
    testsupport::runTask(state.connect());
    // A failed ASSERT returns from this function and not from the test, which then runs on without
    // a signed-in state.
    ASSERT_TRUE(state.bootstrapInfo().has_value()) << state.errorMessage().value_or(QString()).toStdString();
}

Devserver::Devserver(devserver::Options options)
{
    mServer = std::make_unique<devserver::Server>(std::move(options));
    std::string error;
    // ADD_FAILURE because the ASSERT macros return from their function and cannot be used in a
    // constructor. The test is marked failed but carries on.
    if (!mServer->start(&error))
        ADD_FAILURE() << "devserver did not start: " << error;
}

// The server stops before any member goes, and mDirectory, declared ahead of mServer, is removed
// last, so project folders outlive the server that uses them.
Devserver::~Devserver()
{
    mServer->stop();
}

devserver::Options Devserver::defaultOptions()
{
    devserver::Options options;
    // Port 0 lets the system choose, so several backends can run side by side; the address has to
    // be read from baseUrl() after the start.
    options.port = 0;
    options.adminKey = "controller-test-key";
    options.stepDelay = 5ms;
    return options;
}

QString Devserver::baseUrl() const
{
    return QString::fromStdString(mServer->baseUrl());
}

QString Devserver::adminKey() const
{
    return QString::fromStdString(mServer->adminKey());
}

// mkpath also accepts a folder that already exists, so the same name twice gives the same path.
QString Devserver::makeProject(const QString &name)
{
    const QString path = mDirectory.filePath(name);
    QDir().mkpath(path);
    return path;
}

void Devserver::signIn(MaltroveAppState &state)
{
    state.baseUrlController()->setText(baseUrl());
    state.adminKeyController()->setText(adminKey());
    testsupport::runTask(state.connect());
    ASSERT_TRUE(state.bootstrapInfo().has_value()) << state.errorMessage().value_or(QString()).toStdString();
}

// Goes through the wire text and the client's own parser and compaction, so the result can be
// compared directly with what the client holds.
SessionEventList compactedBackendEvents(devserver::Backend &backend, const QString &sessionId)
{
    std::vector<SessionEventItem> events;
    for (const devserver::SessionEventPtr &event : backend.sessionEvents(sessionId.toStdString()))
        events.push_back(SessionEventItem::fromJson(Json::parse(event->wire)));
    return compactSessionEvents(events);
}

void release(MaltroveAppState &state)
{
    state.teardown();
}

} // namespace controllertest
