// Renders the conversation panel with a realistic session (Chinese and English, a long answer with code,
// tool calls and output, a 2,048-character tool line, a status event, an execution end, the live activity
// line and three pending images) in light and dark, at font scales 0.85 and 1.3, in the roomy (single
// session) and compact (tile) layouts, into PNG files for looking at by eye:
// conversation_gallery [output directory, default /tmp].
#include "conversation_fixtures.h"

#include "core/editable_text.h"
#include "screens/conversation/event_list_view.h"
#include "screens/conversation/session_conversation_panel.h"
#include "theme/maltrove_style.h"

#include <QApplication>
#include <QDir>

namespace fixtures = conversationfixtures;

int main(int argc, char **argv)
{
    // Still pictures: the activity line is drawn at full opacity.
    qputenv("MALTROVE_REDUCE_MOTION", "1");
    QApplication app(argc, argv);
    const QString directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    EditableText prompt(QStringLiteral("再检查一下暗色主题下的对比度。Also check the focus ring."));
    const QDateTime now = QDateTime::currentDateTime();
    for (auto mode : {WorkspaceColorMode::light, WorkspaceColorMode::dark}) {
        for (double scale : {0.85, 1.3}) {
            applyTheme(app,
                       themeForWorkspacePreferences(WorkspacePreferences(WorkspaceLayoutMode::single, scale, mode)));
            for (bool compact : {false, true}) {
                // The panel on a window of the scaffold colour, as the home screen and the tiles hold it.
                QWidget window;
                window.setAutoFillBackground(true);
                auto *panel = new SessionConversationPanel(&window);
                window.resize(compact ? QSize(480, 720) : QSize(960, 900));
                panel->resize(window.size());
                panel->setInputs(SessionConversationInputs{
                    .summary = fixtures::runningSummary(),
                    .runningSince = now.addSecs(-42),
                    .now = now,
                    .events = fixtures::galleryEvents(),
                    .busy = false,
                    .promptController = &prompt,
                    .pendingImages = fixtures::galleryImages(),
                    .compact = compact,
                    .showHeader = !compact,
                });
                window.show();
                app.processEvents();
                app.processEvents();
                // The end of the conversation (where the list follows it), then its beginning.
                for (const char *part : {"end", "start"}) {
                    if (QByteArray(part) == "start")
                        panel->eventList()->scrollToStart();
                    app.processEvents();
                    const QString file =
                        QStringLiteral("%1/maltrove-conversation-%2-%3-%4-%5.png")
                            .arg(directory, QString::fromLatin1(workspaceColorModeName(mode)))
                            .arg(qRound(scale * 100))
                            .arg(compact ? QStringLiteral("compact") : QStringLiteral("roomy"), QLatin1String(part));
                    if (!window.grab().save(file)) {
                        qCritical("cannot write %s", qPrintable(file));
                        return 1;
                    }
                    qInfo("%s", qPrintable(file));
                }
            }
        }
    }
    return 0;
}
