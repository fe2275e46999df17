/*
 * Runs the program from start to exit: it gathers the arguments into the engine project, creates
 * the window, runs the event loop and saves the geometry. A window that cannot be created ends it
 * with status 1.
 */
#include "entry_arguments.h"
#include "host_window.h"
#include "window_geometry.h"

#include <QApplication>

#ifdef _WIN32
#include "debug_console.h"
#endif

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
#ifdef _WIN32
    // A windowed program starts without a console: take the one it was started from, if any.
    connectConsole();
#endif
    QApplication application(argc, argv);

    engine::EngineProject project = engine::EngineProject::fromDataFolder(QStringLiteral("data"));
    project.entryArguments = collectEntryArguments();

    auto window = std::make_unique<HostWindow>(project);
    if (!window->createTopLevel(QStringLiteral("Maltrove"), QPoint(10, 10), QSize(1280, 720))) {
        QString reason = window->errorText();
        // Keeps the report on a single line.
        reason.replace(QLatin1Char('\n'), QLatin1Char(' '));
        std::fprintf(stderr, "Maltrove: cannot create the window: %s\n", qUtf8Printable(reason));
        return 1;
    }
    // Must follow createTopLevel, whose default position and size would overwrite the restored
    // ones.
    restoreWindowGeometry(*window);
    window->setQuitWhenClosed(true);

    application.exec();
    // Done while the window still exists; the reset below destroys it.
    saveWindowGeometry(*window);
    window.reset();
    return 0;
}
