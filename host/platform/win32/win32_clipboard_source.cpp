#include "win32_clipboard_source.h"

#include <cstring>

namespace {

// A copy of the clipboard data of `format`, taken between GlobalLock and GlobalUnlock; the whole block as
// the system reports its size.
std::vector<std::uint8_t> copyClipboardData(UINT format)
{
    if (format == 0 || !IsClipboardFormatAvailable(format))
        return {};
    const HANDLE data = GetClipboardData(format);
    if (!data)
        return {};
    const SIZE_T size = GlobalSize(data);
    if (size == 0)
        return {};
    const void *locked = GlobalLock(data);
    if (!locked)
        return {};
    std::vector<std::uint8_t> copy(size);
    std::memcpy(copy.data(), locked, size);
    GlobalUnlock(data);
    return copy;
}

UINT formatNumber(ClipboardFormat format)
{
    switch (format) {
    case ClipboardFormat::png:
        // Registering an existing name returns its number; 0 means the name could not be registered.
        return RegisterClipboardFormatW(L"PNG");
    case ClipboardFormat::dibV5:
        return CF_DIBV5;
    case ClipboardFormat::dib:
        return CF_DIB;
    }
    return 0;
}

} // namespace

Win32ClipboardSource::Win32ClipboardSource(std::function<HWND()> ownerWindow, std::function<void()> pauseBeforeRetry)
    : mOwnerWindow(std::move(ownerWindow)),
      mPauseBeforeRetry(std::move(pauseBeforeRetry))
{
}

bool Win32ClipboardSource::open()
{
    for (int attempt = 1;; ++attempt) {
        if (OpenClipboard(mOwnerWindow()))
            return true;
        if (attempt == kOpenAttempts)
            return false;
        mPauseBeforeRetry();
    }
}

void Win32ClipboardSource::close()
{
    CloseClipboard();
}

ClipboardData Win32ClipboardSource::readFormat(ClipboardFormat format)
{
    return copyClipboardData(formatNumber(format));
}
