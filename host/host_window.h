#pragma once

#include "platform/clipboard_source.h"
#include "platform/image_transcoder.h"
#include "platform/title_bar_theme.h"

#include "engine/engine_project.h"
#include "engine/method_channel.h"
#include "engine/view_controller.h"

#include <QWidget>

#include <memory>

class ClipboardMethodHandler;
class QVBoxLayout;

// The program's one top-level window. It stays hidden until the engine's first frame is ready, holds the
// engine's view as its only child, and tears down the clipboard channel, then the view controller (and
// with it the engine), then the project. Without a clipboard source it reads the system clipboard on its
// own behalf.
class HostWindow : public QWidget {
    Q_OBJECT

public:
    explicit HostWindow(engine::EngineProject project,
                        std::unique_ptr<TitleBarTheme> titleBarTheme = createPlatformTitleBarTheme(),
                        std::unique_ptr<ClipboardSource> clipboardSource = nullptr,
                        std::unique_ptr<ImageTranscoder> imageTranscoder = createPlatformImageTranscoder());
    ~HostWindow() override;

    // Sets up the hidden window (sizes in logical pixels) and starts the engine in it. False when the
    // engine or its view could not be created; errorText() then names what failed.
    bool createTopLevel(const QString &title, const QPoint &origin, const QSize &size);
    // Shows the window normally; returns whether it was visible before.
    bool revealWindow();
    // Releases the engine and hides the window; a later createTopLevel starts afresh.
    void destroyTopLevel();
    void embedChild(QWidget *child);
    void setQuitWhenClosed(bool quitWhenClosed);

    QWidget *childContent() const { return mChildContent; }
    engine::ViewController *viewController() const { return mViewController.get(); }
    const engine::EngineProject &project() const { return mProject; }
    const QString &errorText() const { return mErrorText; }

protected:
    virtual bool onCreate();
    virtual void onTeardown();

    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void applyTitleBarTheme();
    // Answers the application's clipboard image requests on the engine's messenger until teardown.
    void registerClipboardChannel();

    // Declaration order is the reverse of teardown order. The clipboard channel's handler uses the source
    // and the transcoder, so they outlive it; conversions still running share the transcoder.
    std::unique_ptr<ClipboardSource> mClipboardSource;
    std::shared_ptr<ImageTranscoder> mImageTranscoder;
    engine::EngineProject mProject;
    std::unique_ptr<engine::ViewController> mViewController;
    std::unique_ptr<ClipboardMethodHandler> mClipboardHandler;
    std::unique_ptr<engine::MethodChannel> mClipboardChannel;

    std::unique_ptr<TitleBarTheme> mTitleBarTheme;
    QVBoxLayout *mLayout;
    QWidget *mChildContent = nullptr;
    QString mErrorText;
    bool mQuitWhenClosed = false;
};
