#include "host_window.h"

#include "clipboard_channel.h"
#include "host_plugins.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QVBoxLayout>

HostWindow::HostWindow(engine::EngineProject project, std::unique_ptr<TitleBarTheme> titleBarTheme,
                       std::unique_ptr<ClipboardSource> clipboardSource,
                       std::unique_ptr<ImageTranscoder> imageTranscoder)
    : mClipboardSource(std::move(clipboardSource)),
      mImageTranscoder(std::move(imageTranscoder)),
      mProject(std::move(project)),
      mTitleBarTheme(std::move(titleBarTheme)),
      mLayout(new QVBoxLayout(this))
{
    mLayout->setContentsMargins(0, 0, 0, 0);
    mLayout->setSpacing(0);
}

HostWindow::~HostWindow()
{
    DestroyTopLevel();
}

bool HostWindow::CreateTopLevel(const QString &title, const QPoint &origin, const QSize &size)
{
    DestroyTopLevel();
    mErrorText.clear();
    setWindowTitle(title);
    // Qt sizes windows in logical pixels and scales them to the monitor's DPI itself.
    move(origin);
    resize(size);
    ApplyTitleBarTheme();
    return OnCreate();
}

bool HostWindow::OnCreate()
{
    mViewController.reset();
    mViewController = std::make_unique<engine::ViewController>(width(), height(), mProject);
    if (!mViewController->engine() || !mViewController->view()) {
        mErrorText = mViewController->errorText();
        mViewController.reset();
        return false;
    }
    engine::Engine &engine = *mViewController->engine();
    RegisterHostPlugins(engine);
    RegisterClipboardChannel();
    EmbedChild(mViewController->view());
    engine.setNextFrameCallback([this] { RevealWindow(); });
    // The first frame may have been scheduled before the callback was set: ask for one more.
    mViewController->forceRedraw();
    return true;
}

void HostWindow::RegisterClipboardChannel()
{
    mClipboardChannel =
        std::make_unique<engine::MethodChannel>(mViewController->engine()->messenger(), kClipboardChannel);
    mClipboardChannel->setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResult result) {
        HandleClipboardMethodCall(call, std::move(result), *mClipboardSource, *mImageTranscoder);
    });
}

void HostWindow::OnTeardown()
{
    if (!mViewController)
        return;
    mClipboardChannel.reset();
    mViewController.reset();
    mChildContent = nullptr;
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

void HostWindow::EmbedChild(QWidget *child)
{
    mChildContent = child;
    mLayout->addWidget(child);
    child->show();
    child->setFocus();
}

void HostWindow::SetQuitWhenClosed(bool quitWhenClosed)
{
    mQuitWhenClosed = quitWhenClosed;
}

void HostWindow::ApplyTitleBarTheme()
{
    if (mTitleBarTheme)
        mTitleBarTheme->apply(*this);
}

void HostWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ThemeChange)
        ApplyTitleBarTheme();
    QWidget::changeEvent(event);
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && mQuitWhenClosed)
        QCoreApplication::quit();
}
