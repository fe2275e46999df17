#pragma once

#include "platform/clipboard_source.h"
#include "platform/image_transcoder.h"

#include "engine/method_call.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char *kClipboardChannel = "maltrove/clipboard";
inline constexpr const char *kClipboardReadImageMethod = "readImage";
inline constexpr const char *kClipboardReadFailedCode = "clipboard_read_failed";
inline constexpr const char *kClipboardOpenFailedText = "Failed to open the Windows clipboard";
inline constexpr const char *kPngContentType = "image/png";

struct ClipboardImage {
    std::vector<std::uint8_t> bytes; // a complete PNG file
    std::string contentType; // always "image/png"
};

struct ClipboardReadResult {
    bool ok = false; // false only when the clipboard could not be opened
    std::optional<ClipboardImage> image; // empty: no usable image on the clipboard
    std::string error; // set only when ok is false
};

// Looks for an image on the clipboard: the "PNG" form unchanged, else the version 5 bitmap, else the plain
// bitmap, each converted to PNG. The clipboard stays open for the whole read, conversion included, and is
// closed on every path once it was opened.
ClipboardReadResult readClipboardImage(ClipboardSource &source, ImageTranscoder &transcoder);

// One bitmap form of the open clipboard as a PNG image; empty when it is missing, its header is refused
// or it cannot be converted.
std::optional<ClipboardImage> readDibFormatAsPng(ClipboardSource &source, ImageTranscoder &transcoder,
                                                 ClipboardFormat format);

// The channel's method handler: "readImage" (exact, case-sensitive) answers with
// {"bytes": PNG bytes, "contentType": "image/png"}, with null when there is no image, or with the error
// "clipboard_read_failed" when the clipboard could not be opened. Any other method: not implemented.
// It answers before it returns; the arguments are ignored.
void handleClipboardMethodCall(const engine::MethodCall &call, engine::MethodResult result, ClipboardSource &source,
                               ImageTranscoder &transcoder);
