// The application library's C entry, called by the host's engine once the view exists.

#include "shell/maltrove_app.h"

#include "core/log_file.h"
#include "core/logging.h"
#include "engine/app_entry.h"
#include "engine/url_launcher.h"

#include <QLayout>
#include <QWidget>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

// Keeps the log file open for as long as the window lives: it goes with the window, before the library
// that wrote it can be unloaded.
class LogFileKeeper : public QObject {
public:
    LogFileKeeper(std::unique_ptr<LogFile> log, QObject *parent) : QObject(parent), mLog(std::move(log)) { }

private:
    std::unique_ptr<LogFile> mLog;
};

// The application-side registration of the plugins. A plugin that fails to register is reported and
// skipped: the rest of the application can still run without it.
void RegisterAppPlugins(engine::BinaryMessenger *messenger)
{
    try {
        engine::UrlLauncher::registerWith(messenger);
    } catch (const std::exception &error) {
        std::fprintf(stderr,
                     "The URL-launcher plugin threw an error while registering: %s. "
                     "The application may not work as expected.\n",
                     error.what());
    } catch (...) {
        std::fprintf(stderr,
                     "The URL-launcher plugin threw an error while registering: unknown error. "
                     "The application may not work as expected.\n");
    }
}

} // namespace

extern "C" MALTROVE_APP_EXPORT int maltrove_app_main(const MaltroveEntryContext *context)
{
    if (!context || !context->view || !context->view->layout())
        return 1;
    RegisterAppPlugins(context->messenger);
    auto log = std::make_unique<LogFile>(LogFile::defaultFolder());
    qCInfo(lcApp) << "Maltrove starts; this log is" << log->path();
    try {
        auto *app = new MaltroveApp(context->messenger, context->view);
        new LogFileKeeper(std::move(log), app);
        context->view->layout()->addWidget(app);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "Maltrove could not build its window: %s\n", error.what());
        return 2;
    } catch (...) {
        return 2;
    }
    return 0;
}
