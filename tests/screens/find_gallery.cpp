// Renders the conversation panel with its find bar open on a realistic session, light and dark, roomy and
// compact, into PNG files for looking at by eye: find_gallery [output directory, default /tmp].
#include "conversation_fixtures.h"

#include "core/editable_text.h"
#include "screens/conversation/conversation_find_bar.h"
#include "screens/conversation/event_list_view.h"
#include "screens/conversation/session_conversation_panel.h"
#include "theme/maltrove_style.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>

namespace fixtures = conversationfixtures;

int main(int argc, char **argv)
{
    // Set before the application and its widgets exist, so that code reading it while they are
    // built already sees it.
    qputenv("MALTROVE_REDUCE_MOTION", "1");
    QApplication app(argc, argv);
    const QString directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    // One controller serves the four panels in turn. Each window dies at the end of its pass,
    // while this lives until main returns.
    EditableText prompt;
    for (auto mode : {WorkspaceColorMode::light, WorkspaceColorMode::dark}) {
        applyTheme(app, themeForWorkspacePreferences(WorkspacePreferences(WorkspaceLayoutMode::single, 1.0, mode)));
        for (bool compact : {false, true}) {
            QWidget window;
            window.setAutoFillBackground(true);
            auto *panel = new SessionConversationPanel(&window);
            window.resize(compact ? QSize(480, 640) : QSize(960, 720));
            // No layout ties the panel to the window, so the window's size has to be passed on by
            // hand.
            panel->resize(window.size());
            panel->setInputs(SessionConversationInputs{.summary = fixtures::idleSummary(),
                                                       .events = fixtures::realisticEvents(200),
                                                       .promptController = &prompt,
                                                       .compact = compact,
                                                       .showHeader = !compact});
            window.show();
            QApplication::processEvents();
            // The find bar opens on a panel that has been shown and laid out. The text goes in
            // before findNext(), which would otherwise have nothing to look for, and the second
            // processEvents() delivers the resulting updates before the grab.
            panel->openFind();
            panel->findBar()->field()->setText(QStringLiteral("login"));
            panel->eventList()->findNext();
            QApplication::processEvents();
            // Dark and compact gives find-dark-tile.png. A second run into the same directory
            // replaces the four files.
            const QString file = QDir(directory).filePath(QStringLiteral("find-%1-%2.png")
                                                              .arg(mode == WorkspaceColorMode::dark ? "dark" : "light")
                                                              .arg(compact ? "tile" : "single"));
            // The first failed write ends the run with status 1; pictures already written stay.
            if (!window.grab().save(file)) {
                qWarning("could not write %s", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
