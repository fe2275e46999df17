#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

// The clipboard forms an image is looked for in. A packed device-independent bitmap ("DIB") is a bitmap
// file without its 14-byte file header: an info header, optional colour masks and palette, then pixels.
enum class ClipboardFormat {
    png, // a complete PNG file
    dibV5, // a DIB whose header is normally the 124-byte version 5 header
    dib, // a DIB whose header is normally the 40-byte info header
};

// One form's data as taken from the open clipboard: its bytes, or the work that makes them. The work needs
// neither the clipboard nor the thread that took it, so a large copy or an encoding (of a clipboard that
// holds only a decoded picture) runs after the clipboard is closed, on any thread.
class ClipboardData {
public:
    using Producer = std::function<std::vector<std::uint8_t>()>;

    ClipboardData() = default;
    // Implicit: a source that copies its data out at once just returns the bytes.
    ClipboardData(std::vector<std::uint8_t> bytes) : mBytes(std::move(bytes)) { }
    static ClipboardData later(Producer produce)
    {
        ClipboardData data;
        data.mProduce = std::move(produce);
        return data;
    }

    // Nothing offered: no bytes and nothing to make them from.
    bool isEmpty() const { return mBytes.empty() && !mProduce; }
    // The bytes, made now when they were left for later; empty when that failed.
    std::vector<std::uint8_t> takeBytes() &&
    {
        return mProduce ? mProduce() : std::move(mBytes);
    }

private:
    std::vector<std::uint8_t> mBytes;
    Producer mProduce;
};

// The system clipboard as the image reader sees it. Formats are read only between a successful open()
// and the matching close(), on the thread that owns the clipboard.
class ClipboardSource {
public:
    virtual ~ClipboardSource() = default;

    // False when the clipboard cannot be opened now (another program holds it); nothing is then read
    // and close() is not called.
    virtual bool open() = 0;
    virtual void close() = 0;
    // The data of `format`; empty when the format is not offered, cannot be fetched or is empty.
    virtual ClipboardData readFormat(ClipboardFormat format) = 0;
};

// The implementation for this platform, opening the clipboard on behalf of `owner` where the system asks
// for a window. The source must not outlive the owner.
std::unique_ptr<ClipboardSource> createPlatformClipboardSource(QWidget &owner);
