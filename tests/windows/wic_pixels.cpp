#include "wic_pixels.h"

#include "com_ptr.h"

#include <objbase.h>
#include <wincodec.h>

std::optional<WicPicture> decodeWithWic(std::span<const std::uint8_t> file)
{
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    WicPicture picture;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                factory.putVoid()))
        || FAILED(factory->CreateStream(stream.put()))
        || FAILED(stream->InitializeFromMemory(const_cast<BYTE *>(file.data()), static_cast<DWORD>(file.size())))
        || FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnLoad, decoder.put()))
        || FAILED(decoder->GetFrame(0, frame.put())) || FAILED(factory->CreateFormatConverter(converter.put()))
        || FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                        0.0, WICBitmapPaletteTypeCustom))
        || FAILED(converter->GetSize(&picture.width, &picture.height)))
        return std::nullopt;
    // 32bppBGRA is one little-endian 0xAARRGGBB word a pixel.
    picture.pixels.resize(std::size_t{picture.width} * picture.height);
    if (FAILED(converter->CopyPixels(nullptr, picture.width * 4, static_cast<UINT>(picture.pixels.size() * 4),
                                     reinterpret_cast<BYTE *>(picture.pixels.data()))))
        return std::nullopt;
    return picture;
}
