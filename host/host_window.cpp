#include "host_window.h"

#include "clipboard_channel.h"
#include "host_plugins.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QVBoxLayout>

HostWindow::HostWindow(engine::EngineProject project, std::unique_ptr<TitleBarTheme> titleBarTheme,
                       std::unique_ptr<ClipboardSource> clipboardSource, std::unique_ptr<ImageTranscoder> imageTranscoder)
    : clipboardSource_(std::move(clipboardSource)),
      imageTranscoder_(std::move(imageTranscoder)),
      project_(std::move(project)),
      titleBarTheme_(std::move(titleBarTheme)),
      layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
}

HostWindow::~HostWindow()
{
    DestroyTopLevel();
}

bool HostWindow::CreateTopLevel(const QString& title, const QPoint& origin, const QSize& size)
{
    DestroyTopLevel();
    errorText_.clear();
    setWindowTitle(title);
    // Qt sizes windows in logical pixels and scales them to the monitor's DPI itself.
    move(origin);
    resize(size);
    ApplyTitleBarTheme();
    return OnCreate();
}

bool HostWindow::OnCreate()
{
    viewController_.reset();
    viewController_ = std::make_unique<engine::ViewController>(width(), height(), project_);
    if (!viewController_->engine() || !viewController_->view()) {
        errorText_ = viewController_->errorText();
        viewController_.reset();
        return false;
    }
    engine::Engine& engine = *viewController_->engine();
    RegisterHostPlugins(engine);
    RegisterClipboardChannel();
    EmbedChild(viewController_->view());
    engine.setNextFrameCallback([this] { RevealWindow(); });
    // The first frame may have been scheduled before the callback was set: ask for one more.
    viewController_->forceRedraw();
    return true;
}

void HostWindow::RegisterClipboardChannel()
{
    clipboardChannel_ =
        std::make_unique<engine::MethodChannel>(viewController_->engine()->messenger(), kClipboardChannel);
    clipboardChannel_->setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
        HandleClipboardMethodCall(call, std::move(result), *clipboardSource_, *imageTranscoder_);
    });
}

void HostWindow::OnTeardown()
{
    if (!viewController_)
        return;
    clipboardChannel_.reset();
    viewController_.reset();
    childContent_ = nullptr;
}

void HostWindow::DestroyTopLevel()
{
    OnTeardown();
    hide();
}

bool HostWindow::RevealWindow()
{
    const bool wasVisible = isVisible();
    showNormal();
    return wasVisible;
}

void HostWindow::EmbedChild(QWidget* child)
{
    childContent_ = child;
    layout_->addWidget(child);
    child->show();
    child->setFocus();
}

void HostWindow::SetQuitWhenClosed(bool quitWhenClosed)
{
    quitWhenClosed_ = quitWhenClosed;
}

void HostWindow::ApplyTitleBarTheme()
{
    if (titleBarTheme_)
        titleBarTheme_->apply(*this);
}

void HostWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ThemeChange)
        ApplyTitleBarTheme();
    QWidget::changeEvent(event);
}

void HostWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && quitWhenClosed_)
        QCoreApplication::quit();
}
