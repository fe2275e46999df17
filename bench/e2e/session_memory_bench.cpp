// Resident memory of a controller that opens many long sessions one after another, as an operator does
// over a day: after 10 sessions and after 200, each of 5,000 events. The sessions' event pages are made
// on demand by a scripted backend, so the backend itself holds nothing that grows.
//
//   session_memory_bench [sessions] [events per session]      (default 200 5000)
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

long residentKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// Memory after returning what the allocator can give back, so that the figure counts what is held.
long heldResidentKib()
{
    malloc_trim(0);
    return residentKib();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 200;
    const qint64 events = argc > 2 ? std::atoll(argv[2]) : 5000;

    testsupport::ScriptedServer backend;
    Json listed = Json::array();
    for (int index = 0; index < sessions; ++index) {
        const std::string id = "s" + std::to_string(index);
        backend.respondOk("GET", "/api/v1/sessions/" + id, controllertest::sessionJson(id, "completed"));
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
        testsupport::runTask(state.openSession(QStringLiteral("s%1").arg(index)));
        if (state.eventsForSession(QStringLiteral("s%1").arg(index))->empty()) {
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
    state.teardown();
    return 0;
}
