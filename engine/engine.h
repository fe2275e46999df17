#pragma once

#include "engine/binary_messenger.h"
#include "engine/engine_project.h"
#include "engine/plugin_registrar.h"

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace engine {

// Runs the application library: loads it, calls its C entry with the entry arguments, the messenger and
// the view, and produces "frames" for the view.
//
// A frame is ready when, on an event-loop turn after it was scheduled, the view has been polished and its
// layout activated: a hidden widget never paints, so painting cannot be the signal that it is ready.
class Engine : public QObject {
    Q_OBJECT

public:
    explicit Engine(EngineProject project, QObject *parent = nullptr);
    ~Engine() override;

    // Loads the library and calls its entry to build into `view`. False with errorText() on failure.
    // The library stays loaded for the rest of the process: code and metadata of its widgets may still be
    // referenced by Qt after the engine is gone.
    bool run(QWidget *view);
    const QString &errorText() const { return mErrorText; }

    const EngineProject &project() const { return mProject; }
    BinaryMessenger *messenger() const { return mMessenger.get(); }
    PluginRegistrar *registrarForPlugin(const std::string &pluginName);

    // Runs once, after the next frame is ready.
    void setNextFrameCallback(std::function<void()> callback);
    // Schedules a frame, also when one was already produced and nothing changed since.
    void scheduleFrame();
    int framesProduced() const { return mFramesProduced; }

private:
    bool fail(const QString &text);
    void produceFrame();

    EngineProject mProject;
    std::unique_ptr<BinaryMessenger> mMessenger;
    // Declared after the messenger: plugins close their channels before the messenger goes.
    std::map<std::string, std::unique_ptr<PluginRegistrar>> mRegistrars;
    std::unique_ptr<QLibrary> mLibrary;
    std::vector<const char *> mArgv;
    QPointer<QWidget> mView;
    QString mErrorText;
    std::function<void()> mNextFrameCallback;
    bool mFrameScheduled = false;
    int mFramesProduced = 0;
};

} // namespace engine
