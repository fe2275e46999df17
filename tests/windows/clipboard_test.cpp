// The clipboard image read end to end on Windows: data put on the system clipboard by the test, read by
// the Win32 clipboard source, converted by WIC, answered as PNG.
#include "clipboard_channel.h"
#include "dib_fixtures.h"
#include "test_window.h"
#include "wic_image_transcoder.h"
#include "wic_pixels.h"
#include "win32_clipboard_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr DWORD kGuardMilliseconds = 10000; // only so that a broken test ends

UINT pngFormat()
{
    return RegisterClipboardFormatW(L"PNG");
}

// Replaces the clipboard's content with these formats. A format without bytes is offered for rendering on
// request, which the owner never does: it is listed, but gives no data.
void putOnClipboard(HWND owner, const std::vector<std::pair<UINT, Bytes>> &formats)
{
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    for (const auto &[format, bytes] : formats) {
        if (bytes.empty()) {
            SetClipboardData(format, nullptr);
            continue;
        }
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        ASSERT_NE(memory, nullptr);
        std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
        GlobalUnlock(memory);
        EXPECT_NE(SetClipboardData(format, memory), nullptr);
    }
    CloseClipboard();
}

void putText(HWND owner, const wchar_t *text)
{
    const std::size_t size = (std::wcslen(text) + 1) * sizeof(wchar_t);
    const auto *first = reinterpret_cast<const std::uint8_t *>(text);
    putOnClipboard(owner, {{CF_UNICODETEXT, Bytes(first, first + size)}});
}

// Keeps the clipboard open on another thread, as another program would, until released.
class ClipboardHolder {
public:
    ClipboardHolder()
        : mHeld(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          mRelease(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          mThread(CreateThread(nullptr, 0, &ClipboardHolder::hold, this, 0, nullptr))
    {
        WaitForSingleObject(mHeld, kGuardMilliseconds);
    }
    ~ClipboardHolder()
    {
        release();
        CloseHandle(mThread);
        CloseHandle(mRelease);
        CloseHandle(mHeld);
    }
    ClipboardHolder(const ClipboardHolder &) = delete;
    ClipboardHolder &operator=(const ClipboardHolder &) = delete;

    bool holding() const { return mOpened; }

    // Closes the clipboard and returns once it is closed.
    void release()
    {
        SetEvent(mRelease);
        WaitForSingleObject(mThread, kGuardMilliseconds);
    }

private:
    static DWORD WINAPI hold(void *parameter)
    {
        auto *self = static_cast<ClipboardHolder *>(parameter);
        self->mOpened = OpenClipboard(nullptr) != FALSE;
        SetEvent(self->mHeld);
        WaitForSingleObject(self->mRelease, INFINITE);
        if (self->mOpened)
            CloseClipboard();
        return 0;
    }

    HANDLE mHeld;
    HANDLE mRelease;
    bool mOpened = false;
    HANDLE mThread;
};

class WindowsClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(window.handle(), nullptr); }

    // What the host answers now, with the clipboard closed again afterwards.
    ClipboardReadResult read()
    {
        ClipboardReadResult result = readClipboardImage(source, transcoder);
        EXPECT_EQ(GetOpenClipboardWindow(), nullptr) << "the clipboard was left open";
        return result;
    }

    static std::vector<std::uint32_t> pixelsOfPng(const ClipboardReadResult &result)
    {
        if (!result.ok || !result.image || result.image->contentType != "image/png")
            return {};
        const std::optional<WicPicture> picture = decodeWithWic(result.image->bytes);
        return picture ? picture->pixels : std::vector<std::uint32_t>();
    }

    TestWindow window;
    int pauses = 0;
    std::function<void()> pause = [] {};
    Win32ClipboardSource source{[this] { return window.handle(); },
                                [this] {
                                    ++pauses;
                                    pause();
                                }};
    WicImageTranscoder transcoder;
};

TEST_F(WindowsClipboardTest, BitmapsComeBackAsPngWithTheirPixels)
{
    for (const DibSample &sample : decodableDibSamples()) {
        SCOPED_TRACE(sample.name);
        // A version 5 header goes on as CF_DIBV5; the others as CF_DIB, which Windows also offers as
        // CF_DIBV5, the form read first.
        const bool version5 = sample.bitmap.size() >= 4 && sample.bitmap[0] == 124;
        putOnClipboard(window.handle(), {{version5 ? CF_DIBV5 : CF_DIB, sample.bitmap}});
        EXPECT_EQ(pixelsOfPng(read()), sample.pixels);
    }
}

TEST_F(WindowsClipboardTest, FormatsAreTriedInOrder)
{
    const Bytes pngBlock = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 'n', 'o',
                            't',  ' ', 'd', 'e', 'c',  'o',  'd',  'e',  'd'};
    Bytes coreHeader = solidDib(0xFF0000);
    coreHeader[0] = 12;
    const std::vector<std::uint32_t> green(4, 0xFF00FF00);

    struct Case {
        const char *name;
        std::vector<std::pair<UINT, Bytes>> formats;
        std::vector<std::uint32_t> expectedPixels; // of the converted bitmap; empty: see below
        bool expectPngBlock = false; // the "PNG" block answered unchanged
    };
    const Case cases[] = {
        {"PNG before the bitmaps, unchanged", {{pngFormat(), pngBlock}, {CF_DIB, solidDib(0x00FF00)}}, {}, true},
        {"a PNG format without data falls back to the bitmap",
         {{pngFormat(), {}}, {CF_DIB, solidDib(0x00FF00)}},
         green},
        {"a refused version 5 bitmap falls back to the plain one",
         {{CF_DIBV5, coreHeader}, {CF_DIB, solidDib(0x00FF00)}},
         green},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        putOnClipboard(window.handle(), testCase.formats);
        const ClipboardReadResult result = read();
        ASSERT_TRUE(result.ok);
        ASSERT_TRUE(result.image.has_value());
        EXPECT_EQ(result.image->contentType, "image/png");
        if (testCase.expectPngBlock)
            EXPECT_EQ(result.image->bytes, pngBlock);
        else
            EXPECT_EQ(pixelsOfPng(result), testCase.expectedPixels);
    }
}

TEST_F(WindowsClipboardTest, NoImageIsASuccessWithNothing)
{
    putText(window.handle(), L"不是图片");
    ClipboardReadResult result = read();
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.image.has_value());

    putOnClipboard(window.handle(), {});
    result = read();
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.image.has_value());
    EXPECT_EQ(result.error, "");
}

TEST_F(WindowsClipboardTest, AClipboardHeldElsewhereIsRetriedThenReported)
{
    putOnClipboard(window.handle(), {{CF_DIB, solidDib(0x0000FF)}});
    ClipboardHolder holder;
    ASSERT_TRUE(holder.holding());

    const ClipboardReadResult result = read();
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.image.has_value());
    EXPECT_EQ(result.error, "Failed to open the Windows clipboard");
    EXPECT_EQ(pauses, Win32ClipboardSource::kOpenAttempts - 1);
}

TEST_F(WindowsClipboardTest, AClipboardReleasedWhileRetryingIsRead)
{
    putOnClipboard(window.handle(), {{CF_DIB, solidDib(0x0000FF)}});
    ClipboardHolder holder;
    ASSERT_TRUE(holder.holding());
    pause = [&holder] { holder.release(); };

    const ClipboardReadResult result = read();
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(pixelsOfPng(result), std::vector<std::uint32_t>(4, 0xFF0000FF));
}

} // namespace
