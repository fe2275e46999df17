#include "engine/view_controller.h"

#include <QVBoxLayout>

namespace engine {

ViewController::ViewController(int width, int height, const EngineProject& project)
    : engine_(std::make_unique<Engine>(project))
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("EngineView"));
    view->setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view->resize(width, height);
    view_ = view;

    if (!engine_->run(view)) {
        errorText_ = engine_->errorText();
        delete view_.data();
        engine_.reset();
    }
}

ViewController::~ViewController()
{
    delete view_.data();
    engine_.reset();
}

void ViewController::forceRedraw()
{
    if (!engine_)
        return;
    if (view_)
        view_->update();
    engine_->scheduleFrame();
}

}  // namespace engine
