#pragma once

#include <windows.h>

// A hidden top-level window for the tests that need a window handle, destroyed with the object.
class TestWindow {
public:
    TestWindow()
        : mHandle(CreateWindowExW(0, L"STATIC", L"Maltrove test", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr))
    {
    }
    ~TestWindow()
    {
        if (mHandle)
            DestroyWindow(mHandle);
    }
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    HWND handle() const { return mHandle; }

private:
    HWND mHandle;
};
