#pragma once

#include "platform/image_transcoder.h"

#include <objidl.h>

// Image files to PNG through the Windows Imaging Component. BMP files ("BM") are decoded by the host's own
// bitmap decoder, any other content by the WIC decoder it selects; the picture is written as 32-bit BGRA
// (or the nearest format the PNG encoder takes) with WIC's default PNG settings. Each call joins the thread's
// single-threaded COM apartment for its own duration and makes and releases its own imaging factory; nothing is kept
// between calls.
class WicImageTranscoder : public ImageTranscoder {
public:
    std::optional<std::vector<std::uint8_t>> transcodeToPng(std::span<const std::uint8_t> fileBytes) override;
};

// The whole content of a COM stream, read from its start; empty when its size or a read fails.
std::optional<std::vector<std::uint8_t>> readStreamBytes(IStream &stream);
