/*
 * Ties the engine's lifetime to the window's. createTopLevel clears earlier state, places the
 * hidden window and calls onCreate, which builds the view controller, registers plugins and the
 * clipboard channel, embeds the view and waits for the first frame to reveal the window.
 * onTeardown undoes this in reverse, and both the destructor and a repeated createTopLevel go
 * through it.
 */
#include "host_window.h"

#include "clipboard_channel.h"
#include "clipboard_method_handler.h"
#include "host_plugins.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QVBoxLayout>

HostWindow::HostWindow(engine::EngineProject project, std::unique_ptr<TitleBarTheme> titleBarTheme,
                       std::unique_ptr<ClipboardSource> clipboardSource,
                       std::unique_ptr<ImageTranscoder> imageTranscoder)
    : mClipboardSource(clipboardSource ? std::move(clipboardSource) : createPlatformClipboardSource(*this)),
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
    // During destruction the virtual onTeardown resolves to this class's version, so an override
    // in a derived class is not reached from here.
    destroyTopLevel();
}

bool HostWindow::createTopLevel(const QString &title, const QPoint &origin, const QSize &size)
{
    destroyTopLevel();
    mErrorText.clear();
    setWindowTitle(title);
    // Qt sizes windows in logical pixels and scales them to the monitor's DPI itself.
    move(origin);
    resize(size);
    applyTitleBarTheme();
    return onCreate();
}

bool HostWindow::onCreate()
{
    mViewController.reset();
    mViewController = std::make_unique<engine::ViewController>(width(), height(), mProject);
    if (!mViewController->engine() || !mViewController->view()) {
        // The text is copied out first, because the controller that holds it is destroyed on the
        // next line.
        mErrorText = mViewController->errorText();
        mViewController.reset();
        return false;
    }
    engine::Engine &engine = *mViewController->engine();
    registerHostPlugins(engine);
    registerClipboardChannel();
    embedChild(mViewController->view());
    engine.setNextFrameCallback([this] { revealWindow(); });
    // The first frame may have been scheduled before the callback was set: ask for one more.
    mViewController->forceRedraw();
    return true;
}

void HostWindow::registerClipboardChannel()
{
    // The handler comes first because the channel's callback keeps a plain pointer to it; teardown
    // therefore drops the channel before the handler.
    mClipboardHandler = std::make_unique<ClipboardMethodHandler>(*mClipboardSource, mImageTranscoder);
    mClipboardChannel =
        std::make_unique<engine::MethodChannel>(mViewController->engine()->messenger(), kClipboardChannel);
    mClipboardChannel->setMethodCallHandler(
        [handler = mClipboardHandler.get()](const engine::MethodCall &call, engine::MethodResult result) {
            handler->handle(call, std::move(result));
        });
}

void HostWindow::onTeardown()
{
    // Makes teardown repeatable: a second call, or one after a failed onCreate, finds no
    // controller and does nothing.
    if (!mViewController)
        return;
    // Answers still being converted go with the handler; the engine that would carry them goes next.
    mClipboardChannel.reset();
    mClipboardHandler.reset();
    mViewController.reset();
    mChildContent = nullptr;
}

void HostWindow::destroyTopLevel()
{
    onTeardown();
    hide();
}

bool HostWindow::revealWindow()
{
    // Read before showing, since showNormal would make the answer true.
    const bool wasVisible = isVisible();
    showNormal();
    return wasVisible;
}

void HostWindow::embedChild(QWidget *child)
{
    mChildContent = child;
    mLayout->addWidget(child);
    child->show();
    child->setFocus();
}

void HostWindow::setQuitWhenClosed(bool quitWhenClosed)
{
    mQuitWhenClosed = quitWhenClosed;
}

void HostWindow::applyTitleBarTheme()
{
    if (mTitleBarTheme)
        mTitleBarTheme->apply(*this);
}

void HostWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ThemeChange)
        applyTitleBarTheme();
    QWidget::changeEvent(event);
}

void HostWindow::closeEvent(QCloseEvent *event)
{
    // The base class runs first because the event's accepted state decides whether to quit; an
    // ignored close leaves the program running.
    QWidget::closeEvent(event);
    if (event->isAccepted() && mQuitWhenClosed)
        QCoreApplication::quit();
}
