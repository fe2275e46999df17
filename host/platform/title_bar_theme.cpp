#include "platform/title_bar_theme.h"

namespace {

// On Linux desktops the window manager draws the title bar and follows the desktop's colour scheme by
// itself; Qt 6.4 offers no cheap way to read that preference, and there is nothing to set on the window.
class WindowManagerTitleBarTheme : public TitleBarTheme {
public:
    void apply(QWidget &) override { }
};

} // namespace

std::unique_ptr<TitleBarTheme> createPlatformTitleBarTheme()
{
    return std::make_unique<WindowManagerTitleBarTheme>();
}
