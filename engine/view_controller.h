#pragma once

#include "engine/engine.h"
#include "engine/engine_project.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

namespace engine {

// Creates the engine and the view it builds into. On failure engine() and view() are null and
// errorText() says why. The controller owns both; the view goes first when it is destroyed.
class ViewController {
public:
    ViewController(int width, int height, const EngineProject &project);
    ~ViewController();
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    Engine *engine() const { return mEngine.get(); }
    QWidget *view() const { return mView.data(); }
    const QString &errorText() const { return mErrorText; }

    // Schedules a frame even when one was already produced.
    void forceRedraw();

private:
    std::unique_ptr<Engine> mEngine;
    // Guarded: once embedded, the window that holds the view may delete it with itself.
    QPointer<QWidget> mView;
    QString mErrorText;
};

} // namespace engine
