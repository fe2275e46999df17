// Event-stream body handling (UTF-8 check, line splitting, message assembly, decoding into messages)
// against parsing the same JSON data lines alone, over about 10 MB of assistant-delta and tool-output events.
#include "api/json.h"
#include "api/json_parse.h"
#include "api/sse_body_reader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Corpus {
    std::string body; // the response body as the backend writes it
    std::vector<std::string> dataLines; // the JSON of each event alone
};

Json assistantDelta(int seq, int item)
{
    static const char *const pieces[] = {"正在分析", " the failing test",  "，然后修改",  " `src/parser.rs`",
                                         "。\n\n",   "Running cargo test", " — 3 passed", "；接下来检查边界情况"};
    return Json{{"session_id", "sess_7f3a9c2e4b1d"},
                {"seq", seq},
                {"execution_id", "exec_01HZY8K3M4"},
                {"kind", "assistant_message"},
                {"created_at_unix", 1718000000 + seq / 10},
                {"payload",
                 {{"method", "item/agentMessage/delta"},
                  {"item_id", "msg_" + std::to_string(item)},
                  {"text", pieces[seq % std::size(pieces)]}}}};
}

Json toolOutput(int seq, int item)
{
    std::string text;
    for (int line = 0; line < 1 + seq % 6; ++line)
        text += "test parser::tests::case_" + std::to_string(seq * 7 + line) + " ... ok\t(耗时 " + std::to_string(line)
            + " ms) \"quoted\" \\path\n";
    return Json{{"session_id", "sess_7f3a9c2e4b1d"},
                {"seq", seq},
                {"execution_id", "exec_01HZY8K3M4"},
                {"kind", "tool_output"},
                {"created_at_unix", 1718000000 + seq / 10},
                {"payload", {{"item_id", "call_" + std::to_string(item)}, {"phase", "delta"}, {"text", text}}}};
}

const Corpus &corpus()
{
    static const Corpus built = [] {
        Corpus corpus;
        constexpr size_t targetSize = 10 * 1024 * 1024;
        for (int seq = 1; corpus.body.size() < targetSize; ++seq) {
            // Runs of deltas of one message, then runs of output chunks of one tool call.
            const bool delta = (seq / 40) % 2 == 0;
            std::string data = (delta ? assistantDelta(seq, seq / 40) : toolOutput(seq, seq / 40)).dump();
            corpus.body += "event: session_event\n";
            if (seq % 50 == 0)
                corpus.body += ": keep-alive\n";
            corpus.body += "data: " + data + "\n\n";
            corpus.dataLines.push_back(std::move(data));
        }
        return corpus;
    }();
    return built;
}

// Reads as the network delivers them: `range(0)` bytes at a time.
void BM_SseBodyToMessages(benchmark::State &state)
{
    const Corpus &input = corpus();
    const size_t readSize = static_cast<size_t>(state.range(0));
    int64_t events = 0;
    for (auto _ : state) {
        SseBodyReader reader;
        const SseBodyReader::MessageSink sink = [&events](SessionStreamMessage &&message) {
            benchmark::DoNotOptimize(message);
            ++events;
            return true;
        };
        const std::string_view body(input.body);
        for (size_t at = 0; at < body.size(); at += readSize)
            reader.feed(body.substr(at, readSize), sink);
        reader.finish(sink);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.body.size()));
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SseBodyToMessages)->Arg(1460)->Arg(16384)->Unit(benchmark::kMillisecond);

// The floor: the same events' JSON parsed alone, without framing or records, by nlohmann's parser and by
// the client's parser. Bytes are counted over the whole body as above, so that the MB/s figures compare
// directly.
template<typename Parse> void parseDataLinesAlone(benchmark::State &state, Parse parse)
{
    const Corpus &input = corpus();
    int64_t events = 0;
    for (auto _ : state) {
        for (const std::string &line : input.dataLines) {
            Json parsed = parse(line);
            benchmark::DoNotOptimize(parsed);
            ++events;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.body.size()));
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}

void BM_JsonParseOfDataLinesAlone(benchmark::State &state)
{
    parseDataLinesAlone(state, [](const std::string &line) { return Json::parse(line); });
}
BENCHMARK(BM_JsonParseOfDataLinesAlone)->Unit(benchmark::kMillisecond);

void BM_ClientJsonParseOfDataLinesAlone(benchmark::State &state)
{
    parseDataLinesAlone(state, [](const std::string &line) { return parseJson(line); });
}
BENCHMARK(BM_ClientJsonParseOfDataLinesAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
