#pragma once

#include <memory>

class QWidget;

// Keeps a window's title bar light or dark in step with the desktop's preference.
class TitleBarTheme {
public:
    virtual ~TitleBarTheme() = default;
    virtual void apply(QWidget &window) = 0;
};

// The implementation for this platform.
std::unique_ptr<TitleBarTheme> createPlatformTitleBarTheme();
