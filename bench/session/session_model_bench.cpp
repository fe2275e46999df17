// Costs of the session runtime model on the paths that run for every streamed event and every screen build.
#include "session/event_compaction.h"
#include "session/session_event_texts.h"
#include "session/session_runtime_store.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

const QString sessionId = QStringLiteral("s1");
const QString executionId = QStringLiteral("e1");

SessionEventItem event(qint64 seq, const char *kind, Json payload)
{
    return SessionEventItem{sessionId, seq, executionId, QString::fromLatin1(kind),
                            std::make_shared<const Json>(std::move(payload))};
}

// A conversation as a session holds it: tool calls with their output, assistant replies in deltas,
// bookkeeping status events, user messages and execution ends.
std::vector<SessionEventItem> conversation(qint64 count)
{
    std::mt19937 random(7);
    std::vector<SessionEventItem> raw;
    raw.reserve(static_cast<std::size_t>(count));
    for (qint64 seq = 1; seq <= count; ++seq) {
        const std::string item = "item-" + std::to_string(seq / 6);
        switch (random() % 8) {
        case 0:
            raw.push_back(event(seq, "tool_call", Json{{"item_id", item}, {"command", "ls -la"}}));
            break;
        case 1:
        case 2:
            raw.push_back(event(seq, "tool_output", Json{{"item_id", item}, {"text", "total 42\nfile.txt\n"}}));
            break;
        case 3:
        case 4:
            raw.push_back(
                event(seq, "assistant_message",
                      Json{{"method", "item/agentMessage/delta"}, {"item_id", item}, {"text", "some words "}}));
            break;
        case 5:
            raw.push_back(
                event(seq, "status", Json{{"method", "item/started"}, {"code", "codex_app_server_notification"}}));
            break;
        case 6:
            raw.push_back(event(seq, "user_message", Json{{"text", "please continue"}}));
            break;
        default:
            raw.push_back(event(seq, "execution_terminal", Json{{"status", "completed"}, {"elapsed_seconds", 12}}));
            break;
        }
    }
    return raw;
}

// `count` compacted entries of a conversation.
SessionEventList conversationEntries(std::size_t count)
{
    SessionEventList entries;
    for (const SessionEventItem &entry : compactSessionEvents(conversation(static_cast<qint64>(count) * 2))) {
        if (entries.size() == count)
            break;
        entries.push_back(entry);
    }
    return entries;
}

// One streamed event taken into a session of range(0) entries. The session is put back to its starting
// size every `resetEvery` events, untimed. Going back copies and frees the session's entries (an older list
// extended again gets storage of its own), which disturbs the allocator and the caches for a while after;
// the streaming itself never does this, so resets are kept rare.
void streamIntoSession(benchmark::State &state, const SessionEventItem &next)
{
    constexpr int resetEvery = 1000;
    SessionRuntimeState base;
    base.setEvents(conversationEntries(static_cast<std::size_t>(state.range(0))));
    SessionRuntimeStore store;
    SessionRuntimeState &record = store.ensure(sessionId);
    SessionEventItem incoming = next;
    int sinceReset = resetEvery;
    for (auto _ : state) {
        if (sinceReset == resetEvery) {
            state.PauseTiming();
            record = base;
            // The first append after going back to an older list gives it storage of its own; a status
            // also keeps the streamed event from merging into the conversation's last entry.
            incoming.seq = record.lastSeq() + 1;
            store.mergeStreamEvent(event(incoming.seq, "status", Json{{"code", "x"}}), 0, sessionId);
            sinceReset = 0;
            state.ResumeTiming();
        }
        incoming.seq = record.lastSeq() + 1;
        benchmark::DoNotOptimize(store.mergeStreamEvent(incoming, 0, sessionId));
        ++sinceReset;
    }
    state.counters["entries_at_start"] = static_cast<double>(base.events()->size());
}

void BM_StreamNewEntry(benchmark::State &state)
{
    streamIntoSession(state, event(0, "tool_call", Json{{"item_id", "call"}, {"command", "make"}}));
}
BENCHMARK(BM_StreamNewEntry)->Arg(10)->Arg(1'000)->Arg(100'000)->Iterations(200'000);

void BM_StreamToolChunkMerge(benchmark::State &state)
{
    streamIntoSession(state, event(0, "tool_output", Json{{"item_id", "out"}, {"text", "building target 12 of 40\n"}}));
}
BENCHMARK(BM_StreamToolChunkMerge)->Arg(10)->Arg(1'000)->Arg(100'000)->Iterations(200'000);

// 10 MB of output of one tool item in 4 KB chunks; the counters compare the cost of the first and the
// last 256 chunks.
void toolOutputChunks(benchmark::State &state, const std::string &chunkText)
{
    constexpr std::size_t total = 10u << 20;
    const std::size_t chunks = total / chunkText.size();
    constexpr std::size_t window = 256;
    std::vector<SessionEventItem> raw;
    raw.reserve(chunks);
    for (std::size_t i = 0; i < chunks; ++i)
        raw.push_back(event(static_cast<qint64>(i + 1), "tool_output", Json{{"item_id", "out"}, {"text", chunkText}}));

    double firstNs = 0;
    double lastNs = 0;
    for (auto _ : state) {
        SessionRuntimeStore store;
        SessionRuntimeState &record = store.ensure(sessionId);
        auto windowStart = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < chunks; ++i) {
            if (i == window || i == chunks - window) {
                const auto now = std::chrono::steady_clock::now();
                if (i == window)
                    firstNs += std::chrono::duration<double, std::nano>(now - windowStart).count();
                windowStart = now;
            }
            store.mergeStreamEvent(raw[i], 0, sessionId);
        }
        lastNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - windowStart).count();
        benchmark::DoNotOptimize(record.events()->back().payloadValue());
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["first_ns_per_chunk"] = firstNs / runs / window;
    state.counters["last_ns_per_chunk"] = lastNs / runs / window;
    state.counters["chunks"] = static_cast<double>(chunks);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunks * chunkText.size()));
}

void BM_ToolOutput10MbLines(benchmark::State &state)
{
    std::string chunk;
    while (chunk.size() + 64 <= 4096)
        chunk += "compiling src/module/file_" + std::to_string(chunk.size()) + ".cpp ... ok          \n";
    chunk.resize(4096, ' ');
    toolOutputChunks(state, chunk);
}
BENCHMARK(BM_ToolOutput10MbLines)->Unit(benchmark::kMillisecond);

void BM_ToolOutput10MbOneLine(benchmark::State &state)
{
    toolOutputChunks(state, std::string(4096, 'x'));
}
BENCHMARK(BM_ToolOutput10MbOneLine)->Unit(benchmark::kMillisecond);

// An assistant answer of `bytes` in 128-byte deltas.
std::vector<SessionEventItem> answerDeltas(std::size_t bytes)
{
    constexpr std::size_t deltaBytes = 128;
    std::vector<SessionEventItem> raw;
    raw.reserve(bytes / deltaBytes);
    for (std::size_t i = 0; i < bytes / deltaBytes; ++i)
        raw.push_back(event(static_cast<qint64>(i + 1), "assistant_message",
                            Json{{"method", "item/agentMessage/delta"},
                                 {"item_id", "answer"},
                                 {"text", std::string(deltaBytes, static_cast<char>('a' + i % 26))}}));
    return raw;
}

// The merge rule alone: an answer of range(0) bytes merged delta by delta into one list entry. Against
// BM_CopyAnswerOnce of the same size, this is the cost of merging beside that of copying the text once.
void BM_MergeAnswerDeltas(benchmark::State &state)
{
    const std::vector<SessionEventItem> raw = answerDeltas(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        SessionEventList list;
        for (const SessionEventItem &delta : raw)
            appendCompactedSessionEvent(list, delta);
        benchmark::DoNotOptimize(payloadText(list.back()).size());
    }
    state.counters["deltas"] = static_cast<double>(raw.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MergeAnswerDeltas)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The same answer streamed through the store, which makes a new list object per delta, while a screen
// keeps the list it last drew (as the conversation view does between frames).
void BM_StreamedAnswer(benchmark::State &state)
{
    const std::vector<SessionEventItem> raw = answerDeltas(static_cast<std::size_t>(state.range(0)));
    const std::size_t deltas = raw.size();
    for (auto _ : state) {
        SessionRuntimeStore store;
        SessionRuntimeState &record = store.ensure(sessionId);
        SessionEventListPtr shown;
        for (const SessionEventItem &delta : raw) {
            shown = record.events();
            store.mergeStreamEvent(delta, 0, sessionId);
        }
        benchmark::DoNotOptimize(payloadText(record.events()->back()).size());
    }
    state.counters["deltas"] = static_cast<double>(deltas);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StreamedAnswer)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The floor the merge is measured against: the answer's text copied once, in one piece.
void BM_CopyAnswerOnce(benchmark::State &state)
{
    const std::string answer(static_cast<std::size_t>(state.range(0)), 'a');
    for (auto _ : state) {
        std::string copy = answer;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_CopyAnswerOnce)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The same deltas appended to one growing string: copying the answer once as it streams, with the
// allocator's cost of growing it.
void BM_AppendAnswerDeltas(benchmark::State &state)
{
    const std::vector<SessionEventItem> raw = answerDeltas(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string answer;
        for (const SessionEventItem &delta : raw)
            answer.append(payloadText(delta));
        benchmark::DoNotOptimize(answer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AppendAnswerDeltas)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_DisplaySessionEvents(benchmark::State &state)
{
    const SessionEventList entries = conversationEntries(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(displaySessionEvents(entries));
    state.counters["entries"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_DisplaySessionEvents)->Arg(10'000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
