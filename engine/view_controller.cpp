#include "engine/view_controller.h"

#include <QVBoxLayout>

namespace engine {

ViewController::ViewController(int width, int height, const EngineProject &project)
    : mEngine(std::make_unique<Engine>(project))
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("EngineView"));
    // A container only: the keyboard belongs to the controls the application puts in it, and Tab must not
    // stop at an unnamed box on its way round.
    view->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view->resize(width, height);
    mView = view;

    if (!mEngine->run(view)) {
        mErrorText = mEngine->errorText();
        delete mView.data();
        mEngine.reset();
    }
}

ViewController::~ViewController()
{
    delete mView.data();
    mEngine.reset();
}

void ViewController::forceRedraw()
{
    if (!mEngine)
        return;
    if (mView)
        mView->update();
    mEngine->scheduleFrame();
}

} // namespace engine
