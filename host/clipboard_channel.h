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

// The image forms taken from the clipboard in one open: the "PNG" form, and the two bitmap forms only when
// there is no PNG form (they would not be looked at).
struct ClipboardImageForms {
    bool opened = false;
    ClipboardData png;
    ClipboardData dibV5;
    ClipboardData dib;
};

// Opens the clipboard, takes its image forms and closes it again on every path once it was opened. Runs on
// the thread that owns the clipboard; it copies or converts nothing large where the source can leave that
// for later.
ClipboardImageForms takeClipboardImageForms(ClipboardSource &source);

// The image among the forms: the "PNG" form unchanged, else the version 5 bitmap, else the plain bitmap,
// each converted to PNG. Needs no clipboard and no UI state: it may run on any thread, several at once
// when the transcoder allows it.
ClipboardReadResult convertClipboardImageForms(ClipboardImageForms forms, ImageTranscoder &transcoder);

// Both steps at once, on the calling thread.
ClipboardReadResult readClipboardImage(ClipboardSource &source, ImageTranscoder &transcoder);

// One bitmap form as a PNG image; empty when it is missing, its header is refused or it cannot be converted.
std::optional<ClipboardImage> convertDibToPng(std::vector<std::uint8_t> bitmap, ImageTranscoder &transcoder);

// The channel's answer to "readImage": {"bytes": PNG bytes, "contentType": "image/png"}, null when there is
// no image, or the error "clipboard_read_failed" when the clipboard could not be opened.
void answerClipboardRead(engine::MethodResult &result, ClipboardReadResult read);
