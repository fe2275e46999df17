#include "wic_image_transcoder.h"

#include "com_ptr.h"
#include "dib_decoder.h"

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <limits>

namespace {

// The calling thread in a single-threaded COM apartment for this object's lifetime. A thread already in
// the multithreaded apartment can still use WIC, so that is no failure; it is merely not ours to leave.
class ComApartment {
public:
    ComApartment()
    {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        mUsable = SUCCEEDED(result) || result == RPC_E_CHANGED_MODE;
        mJoined = SUCCEEDED(result);
    }
    ~ComApartment()
    {
        if (mJoined)
            CoUninitialize();
    }
    ComApartment(const ComApartment &) = delete;
    ComApartment &operator=(const ComApartment &) = delete;

    bool usable() const { return mUsable; }

private:
    bool mUsable = false;
    bool mJoined = false;
};

// A picture ready for the encoder, with the objects it is read from alive until it has been encoded.
struct SourcePicture {
    ComPtr<IWICStream> input;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapSource> picture;
};

// A BMP file decoded by our own decoder, as on every platform: WIC's BMP decoder leaves pixels that
// run-length data skips as they were in memory and refuses or mishandles unusual masks.
bool decodeBitmap(IWICImagingFactory &factory, std::span<const std::uint8_t> fileBytes, SourcePicture &source)
{
    const std::optional<DecodedBitmap> bitmap = decodeBmpFile(fileBytes);
    if (!bitmap)
        return false;
    // 32bppBGRA is one little-endian 0xAARRGGBB word a pixel, the decoder's own form. WIC copies the pixels.
    ComPtr<IWICBitmap> copy;
    const UINT stride = bitmap->width * 4;
    if (FAILED(factory.CreateBitmapFromMemory(
            bitmap->width, bitmap->height, GUID_WICPixelFormat32bppBGRA, stride, stride * bitmap->height,
            reinterpret_cast<BYTE *>(const_cast<std::uint32_t *>(bitmap->pixels.data())), copy.put())))
        return false;
    return SUCCEEDED(copy->QueryInterface(IID_IWICBitmapSource, source.picture.putVoid()));
}

// Any other image file, decoded by the WIC decoder its content selects.
bool decodeOtherImage(IWICImagingFactory &factory, std::span<const std::uint8_t> fileBytes, SourcePicture &source)
{
    // WIC's memory stream takes a 32-bit length.
    if (fileBytes.size() > std::numeric_limits<DWORD>::max())
        return false;
    ComPtr<IWICBitmapFrameDecode> frame;
    return SUCCEEDED(factory.CreateStream(source.input.put()))
        // WIC only reads the buffer; its signature is not const-correct.
        && SUCCEEDED(source.input->InitializeFromMemory(const_cast<BYTE *>(fileBytes.data()),
                                                        static_cast<DWORD>(fileBytes.size())))
        && SUCCEEDED(factory.CreateDecoderFromStream(source.input.get(), nullptr, WICDecodeMetadataCacheOnLoad,
                                                     source.decoder.put()))
        && SUCCEEDED(source.decoder->GetFrame(0, frame.put()))
        && SUCCEEDED(frame->QueryInterface(IID_IWICBitmapSource, source.picture.putVoid()));
}

std::optional<std::vector<std::uint8_t>> encodePng(IWICImagingFactory &factory, IWICBitmapSource &picture)
{
    ComPtr<IStream> output;
    ComPtr<IWICBitmapEncoder> encoder;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, output.put()))
        || FAILED(factory.CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()))
        || FAILED(encoder->Initialize(output.get(), WICBitmapEncoderNoCache)))
        return std::nullopt;

    ComPtr<IWICBitmapFrameEncode> frame;
    ComPtr<IPropertyBag2> frameOptions;
    UINT width = 0;
    UINT height = 0;
    // The encoder may answer with the nearest format it supports; the converter then produces that one.
    WICPixelFormatGUID pixelFormat = GUID_WICPixelFormat32bppBGRA;
    if (FAILED(encoder->CreateNewFrame(frame.put(), frameOptions.put()))
        || FAILED(frame->Initialize(frameOptions.get())) || FAILED(picture.GetSize(&width, &height))
        || FAILED(frame->SetSize(width, height)) || FAILED(frame->SetPixelFormat(&pixelFormat)))
        return std::nullopt;

    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory.CreateFormatConverter(converter.put()))
        || FAILED(converter->Initialize(&picture, pixelFormat, WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom))
        || FAILED(frame->WriteSource(converter.get(), nullptr)) || FAILED(frame->Commit()) || FAILED(encoder->Commit()))
        return std::nullopt;

    return readStreamBytes(*output.get());
}

std::optional<std::vector<std::uint8_t>> transcode(std::span<const std::uint8_t> fileBytes)
{
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                factory.putVoid())))
        return std::nullopt;
    SourcePicture source;
    const bool bmpFile = fileBytes.size() >= 2 && fileBytes[0] == 'B' && fileBytes[1] == 'M';
    const bool decoded =
        bmpFile ? decodeBitmap(*factory.get(), fileBytes, source) : decodeOtherImage(*factory.get(), fileBytes, source);
    if (!decoded)
        return std::nullopt;
    return encodePng(*factory.get(), *source.picture.get());
}

} // namespace

std::optional<std::vector<std::uint8_t>> WicImageTranscoder::transcodeToPng(std::span<const std::uint8_t> fileBytes)
{
    const ComApartment apartment;
    if (!apartment.usable())
        return std::nullopt;
    return transcode(fileBytes);
}

std::optional<std::vector<std::uint8_t>> readStreamBytes(IStream &stream)
{
    STATSTG status{};
    if (FAILED(stream.Stat(&status, STATFLAG_NONAME)))
        return std::nullopt;
    LARGE_INTEGER start{};
    if (FAILED(stream.Seek(start, STREAM_SEEK_SET, nullptr)))
        return std::nullopt;

    const ULONGLONG size = status.cbSize.QuadPart;
    if (size > std::numeric_limits<std::size_t>::max())
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto wanted = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 0xFFFFFFFFu));
        ULONG read = 0;
        if (FAILED(stream.Read(bytes.data() + done, wanted, &read)) || read == 0)
            return std::nullopt;
        done += read;
    }
    return bytes;
}
