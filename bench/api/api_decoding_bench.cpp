// How much the client's decoding costs on top of parsing the JSON text: each answer is decoded the way the
// client does it (envelope, then the record) and compared with a plain parse of the same bytes.
#include "api/json_parse.h"
#include "api/maltrove_api_client.h"
#include "api/session_records.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The index picks the variant, so the records mix null and present fields. Index 0 gets a null
// title, a running execution that cannot be started, and a model; index 1 gets a title, a
// completed execution and a null model.
Json sessionJson(int index)
{
    const std::string id = "sess_" + std::to_string(100000 + index) + "_Zk3q9vX2";
    return Json{{"session_id", id},
                {"project_path", "D:\\work\\projects\\service-" + std::to_string(index) + "\\backend"},
                {"title",
                 index % 3 == 0 ? Json(nullptr) : Json("修复登录页在深色模式下的对比度问题 #" + std::to_string(index))},
                {"status", "active"},
                {"current_execution_status", index % 4 == 0 ? "running" : "completed"},
                {"codex_thread_resumable", true},
                {"can_start_execution", index % 4 != 0},
                {"last_seq", 1200 + index * 37},
                {"created_at_unix", 1765000000 + index * 60},
                {"updated_at_unix", 1765003600 + index * 60},
                {"last_active_at_unix", 1765003900 + index * 60},
                {"model", index % 2 == 0 ? Json("gpt-5-codex") : Json(nullptr)}};
}

// Indices 0 to 19 give 7 null titles (0, 3, ... 18), 5 running executions (0, 4, ... 16) and 10
// null models (the odd ones). The result is a bare array, which the callers put under their own
// key.
Json sessionList()
{
    Json items = Json::array();
    for (int i = 0; i < 20; ++i)
        items.push_back(sessionJson(i));
    return items;
}

Json bootstrapData()
{
    return Json{{"sessions", sessionList()},
                {"product", "maltrove-backend"},
                {"api_version", "v1"},
                {"authenticated", true},
                {"codex_app_server", {{"available", true}, {"version", "0.46.0"}, {"message", "ready"}}},
                {"pending_launch", nullptr},
                {"capabilities",
                 {{"per_session_sse", true}, {"codex_thread_resume", true}, {"stop_all", true}, {"web_static", true}}}};
}

// A few KB of build output, as a tool prints it.
std::string toolOutputText(int index)
{
    std::string text;
    for (int line = 0; line < 40; ++line) {
        text += "[" + std::to_string(line + 1) + "/40] Building CXX object app/session/CMakeFiles/session.dir/part_"
            + std::to_string(index) + "_" + std::to_string(line) + ".cpp.o\n";
    }
    return text;
}

// 100 events of one running execution: mostly assistant deltas, some tool calls and outputs, a few statuses.
Json eventPageData()
{
    Json items = Json::array();
    for (int i = 0; i < 100; ++i) {
        const int seq = 5000 + i;
        Json payload;
        std::string kind;
        // Position in a block of 20 picks the kind, and the order of the tests matters. 25 meets
        // both `i % 20 == 5` and `i % 25 == 0` and becomes a tool call, so only 0, 50 and 75 are
        // statuses. The page holds 5 calls, 10 outputs, 3 statuses and 82 assistant deltas.
        if (i % 20 == 5) {
            kind = "tool_call";
            payload = Json{{"item_id", "call_" + std::to_string(i)},
                           {"name", "shell"},
                           {"arguments",
                            {{"command", {"bash", "-lc", "cmake --build build --target session -j2"}},
                             {"workdir", "D:\\work\\projects\\service\\backend"}}}};
        } else if (i % 20 == 6 || i % 20 == 7) {
            kind = "tool_output";
            // Both outputs carry the id of the call just before them: for 46, 46 - 6 + 5 = 45, and
            // for 47, 47 - 7 + 5 = 45, so both say call_45. The first is a delta, the second
            // completes the call.
            payload = Json{{"item_id", "call_" + std::to_string(i - i % 20 + 5)},
                           {"phase", i % 20 == 7 ? "completed" : "delta"},
                           {"text", toolOutputText(i)}};
        } else if (i % 25 == 0) {
            kind = "status";
            payload = Json{{"method", "turn/started"}, {"code", "codex_turn_started"}, {"message", "正在处理"}};
        } else {
            kind = "assistant_message";
            // Dividing by 20 gives the deltas of one block the same item id: 0 to 19 are msg_0, 80
            // to 99 are msg_4.
            payload = Json{{"method", "item/agentMessage/delta"},
                           {"item_id", "msg_" + std::to_string(i / 20)},
                           {"text", "我先检查一下构建脚本里的目标依赖，然后修复 event_compaction 的编译错误。 "}};
        }
        items.push_back(Json{{"session_id", "sess_100042_Zk3q9vX2"},
                             {"seq", seq},
                             {"execution_id", "exec_7f3a"},
                             {"kind", kind},
                             {"payload", std::move(payload)}});
    }
    // `last_seq` is written out by hand and equals the last item's seq, 5000 + 99; it has to
    // change along with the loop's count or its base.
    return Json{{"items", std::move(items)},
                {"last_seq", 5099},
                {"has_more", true},
                {"session_status", "active"},
                {"execution_status", "running"}};
}

HttpResponse okResponse(const Json &data)
{
    // Wraps the data in the ok/data envelope that decodeMapResponse takes apart, so every
    // benchmark here, plain parses included, reads the envelope's bytes too.
    return HttpResponse{200, QByteArray::fromStdString(Json{{"ok", true}, {"data", data}}.dump())};
}

// nlohmann's parse of the same bytes: the reference the client's own parser (used by the decoding) is
// measured against.
void parseOnly(benchmark::State &state, const HttpResponse &response)
{
    for (auto _ : state) {
        Json parsed = Json::parse(response.body.constBegin(), response.body.constEnd());
        // Keeps the compiler from dropping a parse whose result is otherwise unused.
        benchmark::DoNotOptimize(parsed);
    }
    // The total is iterations times body size, here and in the two helpers below, so rates for the
    // same answer compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * response.body.size());
}

void clientParseOnly(benchmark::State &state, const HttpResponse &response)
{
    // The view only borrows the body's bytes, so the response has to outlive the loop. It does:
    // the caller's temporary lives until the call returns.
    const std::string_view body(response.body.constData(), static_cast<std::size_t>(response.body.size()));
    for (auto _ : state) {
        Json parsed = parseJson(body);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * response.body.size());
}

// The whole client-side decoding: body to envelope "data", then `decode` of it.
template<typename Decode> void decodeAnswer(benchmark::State &state, const HttpResponse &response, Decode decode)
{
    for (auto _ : state) {
        // The body is parsed anew in each iteration, so `decode` receives a fresh temporary and
        // may take it apart without spoiling the next round.
        auto record = decode(MaltroveApiClient::decodeMapResponse(response));
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * response.body.size());
}

void BM_EventPage_Parse(benchmark::State &state)
{
    // The answer is built as an argument, before the timed loop starts, so making and dumping the
    // JSON is not measured.
    parseOnly(state, okResponse(eventPageData()));
}

void BM_EventPage_ClientParse(benchmark::State &state)
{
    clientParseOnly(state, okResponse(eventPageData()));
}

void BM_EventPage_Decode(benchmark::State &state)
{
    // Takes the data by value and moves it on, so fromJson can reuse its contents instead of
    // copying them; the other two decoders only read theirs through a const reference.
    decodeAnswer(state, okResponse(eventPageData()),
                 [](Json data) { return SessionEventsPage::fromJson(std::move(data)); });
}

void BM_Bootstrap_Parse(benchmark::State &state)
{
    parseOnly(state, okResponse(bootstrapData()));
}

void BM_Bootstrap_Decode(benchmark::State &state)
{
    decodeAnswer(state, okResponse(bootstrapData()), [](const Json &data) { return BootstrapInfo::fromJson(data); });
}

void BM_SessionList_Parse(benchmark::State &state)
{
    parseOnly(state, okResponse(Json{{"items", sessionList()}}));
}

void BM_SessionList_Decode(benchmark::State &state)
{
    decodeAnswer(state, okResponse(Json{{"items", sessionList()}}),
                 [](const Json &data) { return sessionListFromJson(data); });
}

} // namespace

// Decode minus ClientParse is the cost of envelope and records for the event page. The other two
// answers have only nlohmann's parse as reference, so their difference also contains the gap
// between the two parsers.
BENCHMARK(BM_EventPage_Parse);
BENCHMARK(BM_EventPage_ClientParse);
BENCHMARK(BM_EventPage_Decode);
BENCHMARK(BM_Bootstrap_Parse);
BENCHMARK(BM_Bootstrap_Decode);
BENCHMARK(BM_SessionList_Parse);
BENCHMARK(BM_SessionList_Decode);

BENCHMARK_MAIN();
