#pragma once

#include <cstdint>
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

// The system clipboard as the image reader sees it. Formats are read only between a successful open()
// and the matching close().
class ClipboardSource {
public:
    virtual ~ClipboardSource() = default;

    // False when the clipboard cannot be opened now (another program holds it); nothing is then read
    // and close() is not called.
    virtual bool open() = 0;
    virtual void close() = 0;
    // A copy of the data of `format`; empty when the format is not offered, cannot be fetched or is empty.
    virtual std::vector<std::uint8_t> readFormat(ClipboardFormat format) = 0;
};

// The implementation for this platform, opening the clipboard on behalf of `owner` where the system asks
// for a window. The source must not outlive the owner.
std::unique_ptr<ClipboardSource> createPlatformClipboardSource(QWidget &owner);
