#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// An image file decoded by the Windows Imaging Component: 0xAARRGGBB pixels, top row first.
struct WicPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

std::optional<WicPicture> decodeWithWic(std::span<const std::uint8_t> file);
