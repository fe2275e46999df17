#pragma once

#include "platform/clipboard_source.h"

#include <windows.h>

#include <functional>

// The Windows clipboard, opened on behalf of one window: the registered "PNG" format, CF_DIBV5 and CF_DIB,
// each copied out of its global memory while locked.
class Win32ClipboardSource : public ClipboardSource {
public:
    // Another program (a clipboard manager reacting to a change, say) often holds the clipboard for a moment,
    // so opening is tried this often before it counts as failed.
    static constexpr int kOpenAttempts = 5;

    // `ownerWindow` is asked for the window at each open. `pauseBeforeRetry` runs between two attempts;
    // the default sleeps 10 ms, which bounds the wait of the calling (window) thread at 40 ms.
    explicit Win32ClipboardSource(
        std::function<HWND()> ownerWindow, std::function<void()> pauseBeforeRetry = [] { Sleep(10); });

    bool open() override;
    void close() override;
    ClipboardData readFormat(ClipboardFormat format) override;

private:
    std::function<HWND()> mOwnerWindow;
    std::function<void()> mPauseBeforeRetry;
};
