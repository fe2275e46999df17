// The Windows platform layer as the Qt host sees it: each piece takes its window handle from the widget.
#include "dwm_title_bar_theme.h"
#include "wic_image_transcoder.h"
#include "wide_command_line.h"
#include "win32_clipboard_source.h"

#include "entry_arguments.h"
#include "platform/title_bar_theme.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace {

HWND handleOf(QWidget &window)
{
    return reinterpret_cast<HWND>(window.winId());
}

// Applies the user's app theme to the title bar, and again whenever Windows tells the window that the
// setting or the window colours changed.
class DwmTitleBarTheme : public TitleBarTheme, private QAbstractNativeEventFilter {
public:
    ~DwmTitleBarTheme() override
    {
        if (mFollowing && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    void apply(QWidget &window) override
    {
        mWindow = &window;
        applyTitleBarTheme(handleOf(window));
        if (!mFollowing && QCoreApplication::instance()) {
            QCoreApplication::instance()->installNativeEventFilter(this);
            mFollowing = true;
        }
    }

private:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "windows_generic_MSG" || !mWindow)
            return false;
        const auto *windowMessage = static_cast<const MSG *>(message);
        if (windowMessage->hwnd == handleOf(*mWindow)
            && isTitleBarThemeChange(windowMessage->message, windowMessage->wParam, windowMessage->lParam))
            applyTitleBarTheme(windowMessage->hwnd);
        return false; // Qt handles the message as usual
    }

    QPointer<QWidget> mWindow;
    bool mFollowing = false;
};

} // namespace

std::unique_ptr<TitleBarTheme> createPlatformTitleBarTheme()
{
    return std::make_unique<DwmTitleBarTheme>();
}

std::unique_ptr<ClipboardSource> createPlatformClipboardSource(QWidget &owner)
{
    // The window owns the source, so it is still there whenever the source opens the clipboard.
    return std::make_unique<Win32ClipboardSource>([&owner] { return handleOf(owner); });
}

std::unique_ptr<ImageTranscoder> createPlatformImageTranscoder()
{
    return std::make_unique<WicImageTranscoder>();
}

std::vector<std::string> collectEntryArguments()
{
    return entryArgumentsOf(GetCommandLineW());
}
