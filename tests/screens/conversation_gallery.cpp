// Renders the conversation panel with a realistic session (Chinese and English, a long answer with code,
// tool calls and output, a 2,048-character tool line, a status event, an execution end, the live activity
// line and three pending images) in light and dark, at font scales 0.85 and 1.3, in the roomy (single
// session) and compact (tile) layouts, then a session of rendered Markdown answers (headings, lists, a
// table, code in three languages, a correction) roomy and in a narrow tile, into PNG files for looking at
// by eye: conversation_gallery [output directory, default /tmp].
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
            for (const char *look : {"roomy", "compact", "rich-roomy", "rich-narrow"}) {
                const bool compact = QByteArray(look) == "compact" || QByteArray(look) == "rich-narrow";
                const bool rich = QByteArray(look).startsWith("rich");
                // The panel on a window of the scaffold colour, as the home screen and the tiles hold it.
                QWidget window;
                window.setAutoFillBackground(true);
                auto *panel = new SessionConversationPanel(&window);
                window.resize(QByteArray(look) == "rich-narrow" ? QSize(340, 760)
                              : compact                        ? QSize(480, 720)
                                                               : QSize(960, 900));
                panel->resize(window.size());
                panel->setInputs(SessionConversationInputs{
                    .summary = fixtures::runningSummary(),
                    .runningSince = now.addSecs(-42),
                    .now = now,
                    .events = rich ? fixtures::richGalleryEvents() : fixtures::galleryEvents(),
                    .busy = false,
                    .promptController = &prompt,
                    .pendingImages = rich ? emptyPendingChatImageList() : fixtures::galleryImages(),
                    .compact = compact,
                    .showHeader = !compact,
                });
                window.show();
                app.processEvents();
                app.processEvents();
                // The end of the conversation (where the list follows it), then its beginning.
                for (const char *part : {"end", "start", "middle"}) {
                    EventListView *list = panel->eventList();
                    if (QByteArray(part) == "middle" && !rich)
                        continue;
                    if (QByteArray(part) == "start")
                        list->scrollToStart();
                    if (QByteArray(part) == "middle")
                        list->scrollByPixels(list->viewport()->height() * 3 / 4);
                    app.processEvents();
                    const QString file =
                        QStringLiteral("%1/maltrove-conversation-%2-%3-%4-%5.png")
                            .arg(directory, QString::fromLatin1(workspaceColorModeName(mode)))
                            .arg(qRound(scale * 100))
                            .arg(QLatin1String(look), QLatin1String(part));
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
