#include "engine/engine.h"

#include "engine/app_entry.h"

#include <QFileInfo>
#include <QLayout>

namespace engine {

Engine::Engine(EngineProject project, QObject* parent)
    : QObject(parent), project_(std::move(project)), messenger_(std::make_unique<BinaryMessenger>())
{
}

Engine::~Engine()
{
    registrars_.clear();
}

bool Engine::fail(const QString& text)
{
    errorText_ = text;
    return false;
}

bool Engine::run(QWidget* view)
{
    const QString path = EngineProject::resolve(project_.applicationLibraryPath);
    if (!QFileInfo(path).isFile())
        return fail(QStringLiteral("application library not found: %1").arg(path));

    library_ = std::make_unique<QLibrary>(path);
    if (!library_->load())
        return fail(QStringLiteral("cannot load the application library %1: %2").arg(path, library_->errorString()));

    const std::string entryName = project_.entrypoint.empty() ? MALTROVE_APP_ENTRY_NAME : project_.entrypoint;
    const auto entry = reinterpret_cast<MaltroveAppMainFunction>(library_->resolve(entryName.c_str()));
    if (!entry) {
        return fail(QStringLiteral("the application library %1 has no entry point %2")
                        .arg(path, QString::fromStdString(entryName)));
    }

    argv_.clear();
    for (const std::string& argument : project_.entryArguments)
        argv_.push_back(argument.c_str());
    argv_.push_back(nullptr);

    view_ = view;
    const MaltroveEntryContext context{static_cast<int>(project_.entryArguments.size()), argv_.data(),
                                       messenger_.get(), view};
    if (const int code = entry(&context); code != 0) {
        view_ = nullptr;
        return fail(QStringLiteral("the application entry %1 failed with code %2")
                        .arg(QString::fromStdString(entryName))
                        .arg(code));
    }
    scheduleFrame();
    return true;
}

PluginRegistrar* Engine::registrarForPlugin(const std::string& pluginName)
{
    auto& registrar = registrars_[pluginName];
    if (!registrar)
        registrar = std::make_unique<PluginRegistrar>(messenger_.get(), view_.data());
    return registrar.get();
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    nextFrameCallback_ = std::move(callback);
}

void Engine::scheduleFrame()
{
    if (frameScheduled_)
        return;
    frameScheduled_ = true;
    QMetaObject::invokeMethod(this, &Engine::produceFrame, Qt::QueuedConnection);
}

void Engine::produceFrame()
{
    frameScheduled_ = false;
    if (view_) {
        view_->ensurePolished();
        if (QLayout* layout = view_->layout())
            layout->activate();
    }
    ++framesProduced_;
    if (auto callback = std::exchange(nextFrameCallback_, nullptr))
        callback();
}

}  // namespace engine
