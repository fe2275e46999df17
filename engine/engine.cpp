/*
 * Drives a dynamically loaded application through its start and then its frames. Starting resolves
 * and loads the library, looks up its entry and calls it with the messenger and the view; the
 * first failure stops the start and leaves its text behind. A successful start queues the first
 * frame, and each frame is a queued call that settles the view's layout, counts itself and then
 * fires the one-shot callback.
 */
#include "engine/engine.h"

#include "engine/app_entry.h"

#include <QFileInfo>
#include <QLayout>

namespace engine {

Engine::Engine(EngineProject project, QObject *parent)
    : QObject(parent),
      mProject(std::move(project)),
      mMessenger(std::make_unique<BinaryMessenger>())
{
}

Engine::~Engine()
{
    mRegistrars.clear();
}

bool Engine::fail(const QString &text)
{
    mErrorText = text;
    return false;
}

bool Engine::run(QWidget *view)
{
    const QString path = EngineProject::resolve(mProject.applicationLibraryPath);
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("application library not found: %1").arg(path));

    mLibrary = std::make_unique<QLibrary>(path);
    if (!mLibrary->load())
        return fail(QStringLiteral("cannot load the application library %1: %2").arg(path, mLibrary->errorString()));

    const std::string entryName = mProject.entrypoint.empty() ? MALTROVE_APP_ENTRY_NAME : mProject.entrypoint;
    const auto entry = reinterpret_cast<MaltroveAppMainFunction>(mLibrary->resolve(entryName.c_str()));
    if (!entry) {
        return fail(QStringLiteral("the application library %1 has no entry point %2")
                        .arg(path, QString::fromStdString(entryName)));
    }

    // The pointers refer to strings owned by mProject, so those must not change while the array is
    // in use. Two arguments give three elements, the last a null terminator, but the count passed
    // is 2.
    mArgv.clear();
    for (const std::string &argument : mProject.entryArguments)
        mArgv.push_back(argument.c_str());
    mArgv.push_back(nullptr);

    mView = view;
    const MaltroveEntryContext context{static_cast<int>(mProject.entryArguments.size()), mArgv.data(), mMessenger.get(),
                                       view};
    if (const int code = entry(&context); code != 0) {
        mView = nullptr;
        return fail(QStringLiteral("the application entry %1 failed with code %2")
                        .arg(QString::fromStdString(entryName))
                        .arg(code));
    }
    scheduleFrame();
    return true;
}

PluginRegistrar *Engine::registrarForPlugin(const std::string &pluginName)
{
    // Repeated calls with one name return the same registrar. It takes the view at its creation,
    // which is null before run().
    auto &registrar = mRegistrars[pluginName];
    if (!registrar)
        registrar = std::make_unique<PluginRegistrar>(mMessenger.get(), mView.data());
    return registrar.get();
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    mNextFrameCallback = std::move(callback);
}

void Engine::scheduleFrame()
{
    // Requests made before the queued turn share one frame.
    if (mFrameScheduled)
        return;
    mFrameScheduled = true;
    QMetaObject::invokeMethod(this, &Engine::produceFrame, Qt::QueuedConnection);
}

void Engine::produceFrame()
{
    // Cleared first so that the callback below can schedule another frame.
    mFrameScheduled = false;
    if (mView) {
        mView->ensurePolished();
        if (QLayout *layout = mView->layout())
            layout->activate();
    }
    ++mFramesProduced;
    // Emptied before the call, so a callback can install its successor.
    if (auto callback = std::exchange(mNextFrameCallback, nullptr))
        callback();
}

} // namespace engine
