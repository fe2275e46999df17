// Resident memory the conversation panel adds by showing a session of 100,000 entries, against the
// memory of the events list itself (goal: at most 1.5 times). The panel is shown, then scrolled a few
// screens up and back, so that its layout cache fills as it does in use. With "markdown" the answers are
// Markdown (code blocks, lists, tables) and rendered.
//
//   conversation_memory_bench [entries] [markdown]      (default 100000, plain answers)
#include "conversation_fixtures.h"

#include "core/editable_text.h"
#include "screens/conversation/event_list_view.h"
#include "screens/conversation/session_conversation_panel.h"

#include <QApplication>
#include <QFile>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>

namespace fixtures = conversationfixtures;

namespace {

// Resident bytes, after handing freed heap back to the system so that only live memory counts.
long long residentBytes()
{
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

void paint(SessionConversationPanel &panel)
{
    for (int i = 0; i < 3; ++i) {
        panel.eventList()->viewport()->repaint();
        QCoreApplication::processEvents();
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("MALTROVE_REDUCE_MOTION", "1");
    QApplication application(argc, argv);
    const std::size_t entries = argc > 1 ? std::stoul(argv[1]) : 100000;

    EditableText prompt;
    SessionConversationPanel panel;
    panel.resize(960, 900);
    SessionConversationInputs inputs{.summary = fixtures::runningSummary(),
                                     .now = QDateTime::currentDateTime(),
                                     .events = emptySessionEventList(),
                                     .promptController = &prompt};
    panel.setInputs(inputs);
    panel.show();
    paint(panel);

    const long long before = residentBytes();
    const bool markdown = argc > 2 && QByteArray(argv[2]) == "markdown";
    const SessionEventListPtr events =
        markdown ? fixtures::markdownHeavyEvents(entries) : fixtures::realisticEvents(entries);
    const long long withList = residentBytes();

    inputs.events = events;
    panel.setInputs(inputs);
    paint(panel);
    EventListView &list = *panel.eventList();
    for (int page = 0; page < 20; ++page)
        list.scrollByPixels(-list.viewport()->height());
    list.scrollToEnd();
    paint(panel);
    const long long shown = residentBytes();

    const double listBytes = static_cast<double>(withList - before);
    const double addedBytes = static_cast<double>(shown - withList);
    std::printf("entries                      %zu\n", events->size());
    std::printf("events list                  %.1f MiB (%.0f bytes per entry)\n", listBytes / (1 << 20),
                listBytes / static_cast<double>(events->size()));
    std::printf("added by showing it          %.1f MiB\n", addedBytes / (1 << 20));
    std::printf("ratio (goal at most 1.5)     %.3f\n", addedBytes / listBytes);
    return 0;
}
