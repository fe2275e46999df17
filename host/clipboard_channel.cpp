#include "clipboard_channel.h"

#include "dib_bitmap.h"

namespace {

// Matches every successful open with exactly one close, whatever happens in between.
class OpenClipboard {
public:
    explicit OpenClipboard(ClipboardSource &source) : mSource(source), mOpened(source.open()) { }
    ~OpenClipboard()
    {
        if (mOpened)
            mSource.close();
    }
    OpenClipboard(const OpenClipboard &) = delete;
    OpenClipboard &operator=(const OpenClipboard &) = delete;

    bool opened() const { return mOpened; }

private:
    ClipboardSource &mSource;
    bool mOpened;
};

} // namespace

std::optional<ClipboardImage> readDibFormatAsPng(ClipboardSource &source, ImageTranscoder &transcoder,
                                                 ClipboardFormat format)
{
    const std::vector<std::uint8_t> bitmap = source.readFormat(format);
    if (bitmap.empty())
        return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> bmpFile = wrapDibAsBmpFile(bitmap);
    if (!bmpFile)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> png = transcoder.transcodeToPng(*bmpFile);
    if (!png)
        return std::nullopt;
    return ClipboardImage{std::move(*png), kPngContentType};
}

ClipboardReadResult readClipboardImage(ClipboardSource &source, ImageTranscoder &transcoder)
{
    const OpenClipboard clipboard(source);
    if (!clipboard.opened())
        return ClipboardReadResult{false, std::nullopt, kClipboardOpenFailedText};

    // A program that offers PNG knows its picture best: its bytes go out as they are, not even decoded.
    std::vector<std::uint8_t> png = source.readFormat(ClipboardFormat::png);
    if (!png.empty())
        return ClipboardReadResult{true, ClipboardImage{std::move(png), kPngContentType}, {}};

    std::optional<ClipboardImage> image = readDibFormatAsPng(source, transcoder, ClipboardFormat::dibV5);
    if (!image)
        image = readDibFormatAsPng(source, transcoder, ClipboardFormat::dib);
    return ClipboardReadResult{true, std::move(image), {}};
}

void handleClipboardMethodCall(const engine::MethodCall &call, engine::MethodResult result, ClipboardSource &source,
                               ImageTranscoder &transcoder)
{
    if (call.method != kClipboardReadImageMethod) {
        result.notImplemented();
        return;
    }
    ClipboardReadResult read = readClipboardImage(source, transcoder);
    if (!read.ok) {
        result.error(kClipboardReadFailedCode, read.error);
        return;
    }
    if (!read.image) {
        result.success();
        return;
    }
    result.success(engine::EncodableMap{
        {"bytes", engine::EncodableBytes(std::move(read.image->bytes))},
        {"contentType", read.image->contentType},
    });
}
