// Finding a text in a conversation of 1,000 and of 100,000 entries: the first search (the entries' texts
// are read, then searched), typing on (a new text over the kept texts), a new event while the search is
// on, and the whole step in the panel from a new text to the painted frame with the match in view.
//
//   conversation_find_bench [Google Benchmark options]
#include "conversation_fixtures.h"

#include "core/editable_text.h"
#include "screens/conversation/event_list_view.h"
#include "screens/conversation/event_search.h"
#include "screens/conversation/session_conversation_panel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace fixtures = conversationfixtures;

namespace {

// Found once in every four turns of the fixture's sessions; "ctest" at the other end of a turn.
const QString needle = QStringLiteral("README");
const QString otherNeedle = QStringLiteral("ctest");

void FirstSearch(benchmark::State &state)
{
    DisplayedEvents rows;
    rows.setEvents(fixtures::realisticEvents(static_cast<std::size_t>(state.range(0))));
    std::size_t matches = 0;
    for (auto _ : state) {
        EventSearch search;
        search.setNeedle(needle, rows);
        matches = search.matches().size();
    }
    state.SetLabel(std::to_string(matches) + " matches");
}
BENCHMARK(FirstSearch)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void TypingOn(benchmark::State &state)
{
    DisplayedEvents rows;
    rows.setEvents(fixtures::realisticEvents(static_cast<std::size_t>(state.range(0))));
    EventSearch search;
    search.setNeedle(needle, rows);
    int turn = 0;
    for (auto _ : state)
        search.setNeedle(++turn % 2 ? otherNeedle : needle, rows);
}
BENCHMARK(TypingOn)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void NewEventWhileSearching(benchmark::State &state)
{
    SessionEventListPtr events = fixtures::realisticEvents(static_cast<std::size_t>(state.range(0)));
    DisplayedEvents rows;
    rows.setEvents(events);
    EventSearch search;
    search.setNeedle(QStringLiteral("git status"), rows);
    for (auto _ : state) {
        state.PauseTiming();
        events = fixtures::appended(events, fixtures::nextLiveEvent(*events, false));
        state.ResumeTiming();
        search.eventsChanged(rows, rows.setEvents(events));
    }
}
BENCHMARK(NewEventWhileSearching)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// In the panel: the text set, the current match brought into view, and the frame painted.
void FindInPanel(benchmark::State &state)
{
    EditableText prompt;
    SessionConversationPanel panel;
    panel.resize(960, 900);
    panel.setInputs(
        SessionConversationInputs{.summary = fixtures::idleSummary(),
                                  .events = fixtures::realisticEvents(static_cast<std::size_t>(state.range(0))),
                                  .promptController = &prompt});
    panel.show();
    QCoreApplication::processEvents();
    panel.openFind();
    int turn = 0;
    for (auto _ : state) {
        panel.eventList()->setFindText(++turn % 2 ? otherNeedle : needle);
        panel.eventList()->viewport()->repaint();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(FindInPanel)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
