#include "clipboard_channel.h"

#include "dib_bitmap.h"

namespace {

// Matches every successful open with exactly one close, whatever happens in between.
class OpenClipboard {
public:
    explicit OpenClipboard(ClipboardSource &source) : mSource(source), mOpened(source.Open()) { }
    ~OpenClipboard()
    {
        if (mOpened)
            mSource.Close();
    }
    OpenClipboard(const OpenClipboard &) = delete;
    OpenClipboard &operator=(const OpenClipboard &) = delete;

    bool opened() const { return mOpened; }

private:
    ClipboardSource &mSource;
    bool mOpened;
};

} // namespace

std::optional<ClipboardImage> ReadDibFormatAsPng(ClipboardSource &source, ImageTranscoder &transcoder,
                                                 ClipboardFormat format)
{
    const std::vector<std::uint8_t> bitmap = source.ReadFormat(format);
    if (bitmap.empty())
        return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> bmpFile = WrapDibAsBmpFile(bitmap);
    if (!bmpFile)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> png = transcoder.TranscodeToPng(*bmpFile);
    if (!png)
        return std::nullopt;
    return ClipboardImage{std::move(*png), kPngContentType};
}

ClipboardReadResult ReadClipboardImage(ClipboardSource &source, ImageTranscoder &transcoder)
{
    const OpenClipboard clipboard(source);
    if (!clipboard.opened())
        return ClipboardReadResult{false, std::nullopt, kClipboardOpenFailedText};

    // A program that offers PNG knows its picture best: its bytes go out as they are, not even decoded.
    std::vector<std::uint8_t> png = source.ReadFormat(ClipboardFormat::png);
    if (!png.empty())
        return ClipboardReadResult{true, ClipboardImage{std::move(png), kPngContentType}, {}};

    std::optional<ClipboardImage> image = ReadDibFormatAsPng(source, transcoder, ClipboardFormat::dibV5);
    if (!image)
        image = ReadDibFormatAsPng(source, transcoder, ClipboardFormat::dib);
    return ClipboardReadResult{true, std::move(image), {}};
}

void HandleClipboardMethodCall(const engine::MethodCall &call, engine::MethodResult result, ClipboardSource &source,
                               ImageTranscoder &transcoder)
{
    if (call.method != kClipboardReadImageMethod) {
        result.notImplemented();
        return;
    }
    ClipboardReadResult read = ReadClipboardImage(source, transcoder);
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
