// Share of one core the conversation panel takes while an answer grows to about 200 KB of Markdown
// (paragraphs, lists and code blocks) at the list's 20 frames per second, one delta of about 1 KB a frame
// (goal: under 25 %). The session's clock and stream are left out: only the panel's work is counted.
//
//   conversation_stream_cpu_bench [kilobytes]      (default 200)
#include "conversation_fixtures.h"

#include "core/editable_text.h"
#include "screens/conversation/event_list_view.h"
#include "screens/conversation/session_conversation_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <ctime>
#include <cstdio>

namespace fixtures = conversationfixtures;

namespace {

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// About 1 KB of an answer: a paragraph, a list, and every third piece a code block.
std::string piece(int index)
{
    std::string text = "第 " + std::to_string(index) + " 段：检查了 `src/login.ts` 的宽度计算，**问题**在于写死了 320px。"
                       "The row now wraps and the gap is 8px.\n\n- 改为 flex\n- 允许换行\n\n";
    if (index % 3 == 0)
        text += "```python\ndef fits(width, gap=8):\n    return 2 * 140 + gap <= width - 32  # 窄屏\n```\n\n";
    while (text.size() < 1000)
        text += "补充说明 more words. ";
    return text + "\n\n";
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("MALTROVE_REDUCE_MOTION", "1");
    QApplication application(argc, argv);
    const std::size_t target = (argc > 1 ? std::stoul(argv[1]) : 200) * 1000;

    EditableText prompt;
    SessionConversationPanel panel;
    panel.resize(960, 900);
    SessionEventListPtr events = fixtures::realisticEvents(200);
    SessionConversationInputs inputs{.summary = fixtures::runningSummary(),
                                     .now = QDateTime::currentDateTime(),
                                     .events = events,
                                     .promptController = &prompt};
    panel.setInputs(inputs);
    panel.show();
    QApplication::processEvents();

    qint64 seq = events->back().seq;
    std::size_t size = 0;
    int frames = 0;
    QTimer frame;
    frame.setInterval(EventListView::streamFrameInterval);
    QElapsedTimer wall;
    const double cpuStart = processSeconds();
    wall.start();
    QObject::connect(&frame, &QTimer::timeout, [&] {
        const std::string text = piece(frames++);
        size += text.size();
        events = fixtures::appended(events, fixtures::assistantDelta(++seq, text, "long-answer"));
        inputs.events = events;
        panel.setInputs(inputs);
        if (size >= target)
            application.quit();
    });
    frame.start();
    application.exec();
    const double cpu = processSeconds() - cpuStart;
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    std::printf("answer                       %.0f KB in %d frames\n", static_cast<double>(size) / 1000.0, frames);
    std::printf("wall time                    %.2f s\n", seconds);
    std::printf("CPU time                     %.2f s\n", cpu);
    std::printf("share of one core (goal < 25 %%)  %.1f %%\n", 100.0 * cpu / seconds);
    return panel.eventList()->distanceBelowView() == 0 ? 0 : 1;
}
