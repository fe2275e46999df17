// The rendered conversation as the keyboard reaches it: PNGs of the focus ring on a link, on a code
// block's copy button and on a tool output's "展开", in light and dark, for looking at by eye:
//   conversation_keyboard_gallery [output directory, default /tmp]
// With --window [light|dark] it shows the conversation in a window instead, until it is closed, for
// trying it with the keyboard and a screen reader on a desktop.
#include "conversation_fixtures.h"

#include "core/editable_text.h"
#include "screens/conversation/event_list_view.h"
#include "screens/conversation/session_conversation_panel.h"
#include "theme/maltrove_style.h"

#include <QApplication>
#include <QDir>

#include <memory>

namespace fixtures = conversationfixtures;

namespace {

using TargetKind = EventListItem::Target::Kind;

// The panel with the rich conversation, on a window of the scaffold colour as the home screen holds it.
std::unique_ptr<QWidget> conversationWindow(EditableText &prompt)
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Maltrove 会话"));
    window->setAutoFillBackground(true);
    window->resize(960, 900);
    auto *panel = new SessionConversationPanel(window.get());
    panel->setObjectName(QStringLiteral("panel"));
    panel->resize(window->size());
    const QDateTime now = QDateTime::currentDateTime();
    panel->setInputs(SessionConversationInputs{
        .summary = fixtures::idleSummary(),
        .now = now,
        .events = fixtures::richGalleryEvents(),
        .promptController = &prompt,
        .showHeader = true,
    });
    return window;
}

// The first target of `kind` in the conversation, read from its start.
std::optional<EventListView::RowTarget> firstTarget(EventListView &list, TargetKind kind)
{
    for (std::size_t row = list.rows().firstRow(); row != DisplayedEvents::none; row = list.rows().nextRow(row)) {
        for (const EventListItem::Target &target : list.targetsOf(row)) {
            if (target.kind == kind)
                return EventListView::RowTarget{row, target};
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("MALTROVE_REDUCE_MOTION", "1");
    QApplication app(argc, argv);
    EditableText prompt;
    const bool live = argc > 1 && QByteArray(argv[1]) == "--window";
    if (live) {
        const bool dark = argc > 2 && QByteArray(argv[2]) == "dark";
        applyTheme(app, themeForWorkspacePreferences(WorkspacePreferences::defaults().copyWith(
                            {.colorMode = dark ? WorkspaceColorMode::dark : WorkspaceColorMode::light})));
        const std::unique_ptr<QWidget> window = conversationWindow(prompt);
        window->show();
        return app.exec();
    }
    const QString directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    for (auto mode : {WorkspaceColorMode::light, WorkspaceColorMode::dark}) {
        applyTheme(app, themeForWorkspacePreferences(WorkspacePreferences::defaults().copyWith({.colorMode = mode})));
        const std::unique_ptr<QWidget> window = conversationWindow(prompt);
        window->show();
        window->activateWindow();
        app.processEvents();
        EventListView &list = *window->findChild<SessionConversationPanel *>(QStringLiteral("panel"))->eventList();
        const std::pair<TargetKind, const char *> shots[] = {
            {TargetKind::link, "link"}, {TargetKind::copyCode, "copy"}, {TargetKind::toggleOutput, "expand"}};
        for (const auto &[kind, name] : shots) {
            list.scrollToStart();
            list.setFocus(Qt::TabFocusReason);
            const std::optional<EventListView::RowTarget> target = firstTarget(list, kind);
            if (!target || !list.focusTarget(target->row, target->target)) {
                qCritical("no %s in the conversation", name);
                return 1;
            }
            app.processEvents();
            const QString file = QStringLiteral("%1/maltrove-conversation-%2-keyboard-%3.png")
                                     .arg(directory, QString::fromLatin1(workspaceColorModeName(mode)),
                                          QLatin1String(name));
            if (!window->grab().save(file)) {
                qCritical("cannot write %s", qPrintable(file));
                return 1;
            }
            qInfo("%s", qPrintable(file));
        }
    }
    return 0;
}
