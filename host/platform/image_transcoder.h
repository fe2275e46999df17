#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// Turns an image file (here: a BMP file built from a clipboard bitmap) into a PNG file. Conversions run on
// worker threads, possibly several at once: an implementation keeps no state between calls.
class ImageTranscoder {
public:
    virtual ~ImageTranscoder() = default;

    // The decoder is chosen from the content, not from a declared type. Empty when decoding or encoding
    // fails; never throws for a damaged or unsupported image.
    virtual std::optional<std::vector<std::uint8_t>> transcodeToPng(std::span<const std::uint8_t> fileBytes) = 0;
};

// The implementation for this platform.
std::unique_ptr<ImageTranscoder> createPlatformImageTranscoder();
