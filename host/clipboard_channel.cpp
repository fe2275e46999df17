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

ClipboardImageForms takeClipboardImageForms(ClipboardSource &source)
{
    const OpenClipboard clipboard(source);
    ClipboardImageForms forms;
    forms.opened = clipboard.opened();
    if (!forms.opened)
        return forms;
    forms.png = source.readFormat(ClipboardFormat::png);
    if (!forms.png.isEmpty())
        return forms;
    // Both bitmap forms: the plain one stands in when the version 5 one cannot be converted, which is only
    // known after the clipboard is closed.
    forms.dibV5 = source.readFormat(ClipboardFormat::dibV5);
    forms.dib = source.readFormat(ClipboardFormat::dib);
    return forms;
}

std::optional<ClipboardImage> convertDibToPng(std::vector<std::uint8_t> bitmap, ImageTranscoder &transcoder)
{
    if (bitmap.empty())
        return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> bmpFile = wrapDibAsBmpFile(bitmap);
    if (!bmpFile)
        return std::nullopt;
    bitmap = {}; // the BMP file holds a copy: one 4K picture less in memory while it is encoded
    std::optional<std::vector<std::uint8_t>> png = transcoder.transcodeToPng(*bmpFile);
    if (!png)
        return std::nullopt;
    return ClipboardImage{std::move(*png), kPngContentType};
}

ClipboardReadResult convertClipboardImageForms(ClipboardImageForms forms, ImageTranscoder &transcoder)
{
    if (!forms.opened)
        return ClipboardReadResult{false, std::nullopt, kClipboardOpenFailedText};

    // A program that offers PNG knows its picture best: its bytes go out as they are, not even decoded.
    std::vector<std::uint8_t> png = std::move(forms.png).takeBytes();
    if (!png.empty())
        return ClipboardReadResult{true, ClipboardImage{std::move(png), kPngContentType}, {}};

    std::optional<ClipboardImage> image = convertDibToPng(std::move(forms.dibV5).takeBytes(), transcoder);
    if (!image)
        image = convertDibToPng(std::move(forms.dib).takeBytes(), transcoder);
    return ClipboardReadResult{true, std::move(image), {}};
}

ClipboardReadResult readClipboardImage(ClipboardSource &source, ImageTranscoder &transcoder)
{
    return convertClipboardImageForms(takeClipboardImageForms(source), transcoder);
}

void answerClipboardRead(engine::MethodResult &result, ClipboardReadResult read)
{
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
