#pragma once

#include "api/json.h"

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

// The simdjson side of parseJson (json_parse.h), for decoders in this folder that read the members they
// know straight from simdjson's DOM and convert only the rest into `Json`. Whatever it cannot read the
// way nlohmann would, it reports, and the caller then takes nlohmann's way.
class JsonDom {
public:
    // Parses `text`, which starts a buffer of `capacity` readable bytes (its own size when nothing is known
    // past its end). False when simdjson refuses the text.
    bool parse(std::string_view text, std::size_t capacity);

    // The document's root; valid until the next parse on this thread.
    simdjson::dom::element root() const { return mRoot; }

    // Sets `out` to nlohmann's reading of `element`. False where the DOM cannot say what nlohmann would
    // give (an integer written "-0"); `out` is then unspecified.
    bool toJson(const simdjson::dom::element &element, Json &out);

private:
    bool textMayHoldNegativeZero();

    std::string_view mText;
    std::unique_ptr<simdjson::dom::parser> mOwnParser;
    simdjson::dom::element mRoot;
    std::optional<bool> mNegativeZero;
};
