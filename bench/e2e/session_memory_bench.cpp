// Resident memory of a controller that opens long sessions, as an operator does over a day: many sessions
// one after another, after 10 sessions and after 200, each of 5,000 events; then one very long session
// (200,000 events), after opening it and once the allocator has given back what it could (what the
// session keeps). The sessions' event pages are made on demand by a scripted backend, so the backend itself
// holds nothing that grows.
//
//   session_memory_bench [sessions] [events per session] [events of the long session]
//                                                               (default 200 5000 200000)
#include "controller/maltrove_app_state.h"

#include "controller_backends.h"
#include "model_access_answers.h"
#include "run_task.h"
#include "scripted_server.h"

#include <QCoreApplication>

#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using Json = nlohmann::ordered_json;
using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

constexpr qint64 pageSize = 100;

// An assistant answer of a few hundred characters, as most of a long session is.
Json eventJson(const std::string &id, qint64 seq)
{
    return Json{{"session_id", id},
                {"seq", seq},
                {"execution_id", "e1"},
                {"kind", "assistant_message"},
                {"payload",
                 {{"item_id", "item-" + std::to_string(seq)},
                  {"text",
                   "第 " + std::to_string(seq)
                       + " 段回答：the agent explains the change it made to the parser, which files it "
                         "touched and why the tests now pass; 它还列出了下一步要做的事情。"}}}};
}

qint64 afterSeq(const RecordedRequest &request)
{
    const std::string key = "after_seq=";
    const auto at = request.target.find(key);
    return at == std::string::npos ? 0 : std::stoll(request.target.substr(at + key.size()));
}

long statusKib(const std::string &field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(field.size()));
    }
    return -1;
}

long residentKib()
{
    return statusKib("VmRSS:");
}

// Memory after returning what the allocator can give back, so that the figure counts what is held.
long heldResidentKib()
{
    malloc_trim(0);
    return residentKib();
}

// Opens the session and waits until its whole history is in: an opening shows the newest events first and
// reads the older ones behind them.
bool openWhole(MaltroveAppState &state, const QString &sessionId)
{
    testsupport::runTask(state.openSession(sessionId));
    return testsupport::runUntil([&] { return !state.olderEventsForSession(sessionId); }, std::chrono::minutes(10))
        && !state.eventsForSession(sessionId)->empty();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 200;
    const qint64 events = argc > 2 ? std::atoll(argv[2]) : 5000;
    const qint64 longEvents = argc > 3 ? std::atoll(argv[3]) : 200000;

    testsupport::ScriptedServer backend;
    std::vector<std::pair<std::string, qint64>> sessionEvents{{"long", longEvents}};
    for (int index = 0; index < sessions; ++index)
        sessionEvents.emplace_back("s" + std::to_string(index), events);
    for (const auto &session : sessionEvents) {
        const std::string id = session.first;
        const qint64 events = session.second;
        Json summary = controllertest::sessionJson(id, "completed");
        summary["last_seq"] = events;
        backend.respondOk("GET", "/api/v1/sessions/" + id, summary);
        backend.respondWith("GET", "/api/v1/sessions/" + id + "/events", [id, events](const RecordedRequest &request) {
            const qint64 after = afterSeq(request);
            const qint64 last = std::min(after + pageSize, events);
            Json items = Json::array();
            for (qint64 seq = after + 1; seq <= last; ++seq)
                items.push_back(eventJson(id, seq));
            return ScriptedResponse{.body = testsupport::okEnvelope(Json{{"items", std::move(items)},
                                                                         {"last_seq", last},
                                                                         {"has_more", last < events},
                                                                         {"session_status", "ready"},
                                                                         {"execution_status", "completed"}})};
        });
    }
    backend.respondOk("GET", "/api/v1/bootstrap", controllertest::bootstrapJson(Json::array()));
    model_access_answers::answerModelAccessReads(backend);

    MaltroveAppState state;
    state.baseUrlController()->setText(backend.baseUrl().toString());
    state.adminKeyController()->setText(QStringLiteral("bench-key"));
    testsupport::runTask(state.connect(false));
    if (!state.bootstrapInfo()) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(state.errorMessage().value_or(QString())));
        return 1;
    }

    const long baseline = heldResidentKib();
    long afterTen = 0;
    for (int index = 0; index < sessions; ++index) {
        if (!openWhole(state, QStringLiteral("s%1").arg(index))) {
            std::fprintf(stderr, "session s%d did not load: %s\n", index,
                         qPrintable(state.errorMessage().value_or(QString())));
            return 1;
        }
        if (index + 1 == 10)
            afterTen = heldResidentKib();
    }
    const long afterAll = heldResidentKib();
    std::printf("sessions of %lld events; resident memory added over the signed-in controller:\n",
                static_cast<long long>(events));
    std::printf("  after 10 sessions:  %7.1f MiB\n", (afterTen - baseline) / 1024.0);
    std::printf("  after %d sessions: %7.1f MiB  (%.2f x the figure after 10)\n", sessions,
                (afterAll - baseline) / 1024.0, double(afterAll - baseline) / double(afterTen - baseline));

    const long beforeLong = heldResidentKib();
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak (VmHWM) starts again from here
    if (!openWhole(state, QStringLiteral("long"))) {
        std::fprintf(stderr, "the long session did not load: %s\n", qPrintable(state.errorMessage().value_or(QString())));
        return 1;
    }
    const long opened = residentKib();
    const long peak = statusKib("VmHWM:");
    const long kept = heldResidentKib();
    const auto added = [beforeLong](long kib) { return (kib - beforeLong) / 1024.0; };
    std::printf("one session of %lld events (%zu entries); resident memory added over the signed-in controller:\n",
                static_cast<long long>(longEvents), state.eventsForSession(QStringLiteral("long"))->size());
    std::printf("  after opening %7.1f MiB (peak %7.1f MiB), kept (after malloc_trim) %7.1f MiB: %.2f x what it keeps\n",
                added(opened), added(peak), added(kept), added(opened) / added(kept));
    state.teardown();
    return 0;
}
