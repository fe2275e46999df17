// The conversation panel on the paths that decide how it feels: showing a session, following a live
// session, and the clock's once-a-second rebuild, each for a small and a very large session. Every
// iteration ends with the frame painted (offscreen). Goals: the large session within twice the small.
//
//   conversation_panel_bench [Google Benchmark options]
#include "conversation_fixtures.h"

#include "core/editable_text.h"
#include "screens/conversation/event_list_view.h"
#include "screens/conversation/session_conversation_panel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <thread>

namespace fixtures = conversationfixtures;

namespace {

class Panel {
public:
    Panel()
    {
        mPanel.resize(960, 900);
        mPanel.setInputs(inputs(emptySessionEventList(), mNow));
        mPanel.show();
        settle();
    }

    SessionConversationInputs inputs(SessionEventListPtr events, const QDateTime &now)
    {
        return SessionConversationInputs{
            .summary = fixtures::runningSummary(events->empty() ? QStringLiteral("s1") : events->back().sessionId),
            .runningSince = mNow,
            .now = now,
            .events = std::move(events),
            .promptController = &mPrompt,
            .onSend = [] {},
            .onStop = [] {}};
    }

    // The rebuild a host does, then the frame on screen (and the jump to the end it may schedule).
    void show(SessionEventListPtr events, const QDateTime &now)
    {
        mPanel.setInputs(inputs(std::move(events), now));
        paint();
    }

    void paint()
    {
        mPanel.eventList()->viewport()->repaint();
        QCoreApplication::processEvents();
    }

    void settle()
    {
        for (int i = 0; i < 3; ++i)
            paint();
    }

    const QDateTime mNow = QDateTime::currentDateTime();
    EditableText mPrompt;
    SessionConversationPanel mPanel;
};

// 1. From handing the panel a session's events to its first painted frame. Two sessions of the same size
//    are shown in turn, so nothing of the one before is reused.
void showSessionsOf(benchmark::State &state,
                    SessionEventListPtr (*makeEvents)(std::size_t, const QString &, int))
{
    const auto entries = static_cast<std::size_t>(state.range(0));
    const SessionEventListPtr sessions[] = {makeEvents(entries, QStringLiteral("a"), 0),
                                            makeEvents(entries, QStringLiteral("b"), 1)};
    Panel panel;
    int shown = 0;
    for (auto _ : state)
        panel.show(sessions[++shown % 2], panel.mNow);
    state.SetLabel(std::to_string(sessions[0]->size()) + " entries");
}

void ShowSession(benchmark::State &state)
{
    showSessionsOf(state, fixtures::realisticEvents);
}
BENCHMARK(ShowSession)->Arg(100)->Arg(50000)->Unit(benchmark::kMicrosecond);

// 1b. The same with answers in Markdown (code blocks, lists, a table about every fifty entries).
void ShowMarkdownSession(benchmark::State &state)
{
    showSessionsOf(state, fixtures::markdownHeavyEvents);
}
BENCHMARK(ShowMarkdownSession)->Arg(100)->Arg(50000)->Unit(benchmark::kMicrosecond);

// 2. One new event of a live session followed at its end, until it is painted there: a new entry, or
//    text merged into the last one (a new answer every 50 pieces, as answers end).
void FollowLiveSession(benchmark::State &state)
{
    const bool merge = state.range(1) != 0;
    SessionEventListPtr events = fixtures::realisticEvents(static_cast<std::size_t>(state.range(0)));
    Panel panel;
    panel.show(events, panel.mNow);
    panel.settle();
    int pieces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        events = fixtures::appended(events, fixtures::nextLiveEvent(*events, merge && ++pieces % 50 != 0));
        // A stream is shown at most once per frame interval: wait it out, so that the event is shown in
        // the frame measured.
        std::this_thread::sleep_for(EventListView::streamFrameInterval);
        state.ResumeTiming();
        panel.show(events, panel.mNow);
        panel.paint();
    }
    if (panel.mPanel.eventList()->distanceBelowView() != 0)
        state.SkipWithError("the list did not follow its end");
    state.SetLabel(merge ? "merged into the last entry" : "new entry");
}
BENCHMARK(FollowLiveSession)->ArgsProduct({{10, 100000}, {0, 1}})->Iterations(200)->Unit(benchmark::kMicrosecond);

// 2b. One streamed delta into an answer of about 20 KB: Markdown with ten code blocks, or plain text of
//     the same size, until it is painted at the end of the list.
std::string answerOf20KB(bool markdown)
{
    std::string text;
    for (int block = 0; text.size() < 20000; ++block) {
        if (markdown && block % 3 == 0 && block / 3 < 10)
            text += "```python\nfor item in items:\n    total += item.price  # 合计 " + std::to_string(block)
                + "\n```\n\n";
        else if (markdown)
            text += "- 第 " + std::to_string(block) + " 项：修改了 `login.ts` 的**宽度**计算，并补上测试。\n";
        else
            text += "第 " + std::to_string(block) + " 项：修改了 login.ts 的宽度计算，并补上测试。\n";
    }
    return text;
}

void StreamIntoLongAnswer(benchmark::State &state)
{
    const bool markdown = state.range(0) != 0;
    SessionEventListPtr events = fixtures::realisticEvents(200);
    qint64 seq = events->back().seq;
    events = fixtures::appended(events, fixtures::assistantDelta(++seq, answerOf20KB(markdown), "long"));
    Panel panel;
    panel.show(events, panel.mNow);
    panel.settle();
    for (auto _ : state) {
        state.PauseTiming();
        events = fixtures::appended(events, fixtures::assistantDelta(++seq, "再补充一句说明，and a few words. ", "long"));
        std::this_thread::sleep_for(EventListView::streamFrameInterval);
        state.ResumeTiming();
        panel.show(events, panel.mNow);
        panel.paint();
    }
    state.SetLabel(markdown ? "Markdown, 10 code blocks" : "plain text");
}
BENCHMARK(StreamIntoLongAnswer)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond);

// 3. The clock's rebuild of a running session: only the activity line's time changes.
void ClockTick(benchmark::State &state)
{
    const auto entries = static_cast<std::size_t>(state.range(0));
    const SessionEventListPtr events = entries == 0 ? emptySessionEventList() : fixtures::realisticEvents(entries);
    Panel panel;
    panel.show(events, panel.mNow);
    panel.settle();
    int seconds = 0;
    for (auto _ : state) {
        panel.mPanel.setInputs(panel.inputs(events, panel.mNow.addSecs(++seconds)));
        QCoreApplication::processEvents();
    }
}
BENCHMARK(ClockTick)->Arg(0)->Arg(50000)->Unit(benchmark::kMicrosecond);

} // namespace
