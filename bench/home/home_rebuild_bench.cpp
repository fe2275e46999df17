// The home screen's rebuild, from handing it the controller's state to the frame painted (offscreen):
// one streamed event arriving in one of four tiles that hold 20,000 entries each, against the same with
// ten entries per tile and against the rebuild of an empty home screen (no session, the clock ticking,
// nothing to paint). Goal: the large tiles within twice the small ones.
//
// Also a font-size press with four tiles of 10,000 entries each: the theme of the new scale applied to the
// application (as the program does on the press) and the home screen rebuilt with it, until the frame is
// painted. Goal: 50 ms per press.
//
//   home_rebuild_bench [Google Benchmark options]
#include "conversation_fixtures.h"
#include "home_fixtures.h"

#include "screens/conversation/event_list_view.h"
#include "screens/home/session_home_view.h"
#include "theme/maltrove_style.h"
#include "theme/maltrove_theme.h"

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <thread>

namespace fixtures = conversationfixtures;

namespace {

class Home {
public:
    Home() : mView(mHarness.accessors(), mHarness.actions())
    {
        mView.resize(1280, 720);
        mView.show();
    }

    void rebuild(const SessionHomeInputs &inputs)
    {
        mView.render(inputs);
        QCoreApplication::processEvents();
    }

    // Four tiles showing `sessions`, each with `entries` entries.
    SessionHomeInputs fourTiles(const std::shared_ptr<const SessionSummaryList> &sessions, std::size_t entries)
    {
        for (int i = 0; i < 4; ++i) {
            const QString id = sessions->at(i).sessionId;
            mHarness.events[id] = fixtures::realisticEvents(entries, id, i);
        }
        return homefixtures::inputs(sessions, WorkspaceLayoutMode::fourGrid);
    }

    void settle(const SessionHomeInputs &inputs)
    {
        for (int i = 0; i < 3; ++i)
            rebuild(inputs);
    }

    homefixtures::HomeHarness mHarness;
    SessionHomeView mView;
};

void EmptyHomeScreen(benchmark::State &state)
{
    Home home;
    SessionHomeInputs inputs = homefixtures::inputs(homefixtures::sessions(0));
    home.settle(inputs);
    for (auto _ : state) {
        inputs.now = inputs.now.addSecs(1);
        home.rebuild(inputs);
    }
}
BENCHMARK(EmptyHomeScreen)->Unit(benchmark::kMicrosecond);

// Arguments: entries per tile; whether the event merges into the last entry (streamed answer text) or
// starts a new one (a tool call).
void OneStreamedEventInFourTiles(benchmark::State &state)
{
    const auto entries = static_cast<std::size_t>(state.range(0));
    const bool merge = state.range(1) != 0;
    Home home;
    const auto sessions = homefixtures::sessions(4);
    SessionHomeInputs inputs = home.fourTiles(sessions, entries);
    home.settle(inputs);
    const QString streaming = sessions->front().sessionId;
    int pieces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SessionEventListPtr &events = home.mHarness.events[streaming];
        events = fixtures::appended(events, fixtures::nextLiveEvent(*events, merge && ++pieces % 50 != 0));
        // A stream is shown at most once per frame interval: wait it out, so that the event is laid out and
        // painted in the rebuild measured, not a frame later.
        std::this_thread::sleep_for(EventListView::streamFrameInterval);
        state.ResumeTiming();
        home.rebuild(inputs);
    }
    state.SetLabel(std::to_string(entries) + " entries per tile, "
                   + (merge ? "merged into the last entry" : "new entry"));
}
BENCHMARK(OneStreamedEventInFourTiles)
    ->ArgsProduct({{10, 20000}, {1, 0}})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

// Argument: entries per tile. Presses alternate between larger and smaller, so every press changes the
// scale.
void FontSizePressInFourTiles(benchmark::State &state)
{
    const auto entries = static_cast<std::size_t>(state.range(0));
    Home home;
    SessionHomeInputs inputs = home.fourTiles(homefixtures::sessions(4), entries);
    applyTheme(*qApp, themeForWorkspacePreferences(inputs.preferences));
    home.settle(inputs);
    bool larger = true;
    for (auto _ : state) {
        inputs.preferences = larger ? inputs.preferences.increaseFontScale() : inputs.preferences.decreaseFontScale();
        larger = !larger;
        applyTheme(*qApp, themeForWorkspacePreferences(inputs.preferences));
        home.rebuild(inputs);
    }
    state.SetLabel(std::to_string(entries) + " entries per tile");
}
BENCHMARK(FontSizePressInFourTiles)->Arg(10)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
