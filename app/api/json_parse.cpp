#include "api/json_parse.h"

#include "api/api_failures.h"
#include "api/json_dom.h"

#include <algorithm>
#include <string>

namespace {

using simdjson::dom::element_type;

// Documents up to this size are parsed with one parser and one padding buffer kept for the thread; larger
// ones (a long event page) get their own, released afterwards, so that one big answer does not pin its
// memory for the rest of the run.
constexpr std::size_t keptBufferLimit = std::size_t(1) << 20;

// simdjson reports sizes of more than this many members as this value.
constexpr std::size_t saturatedSize = 0xFFFFFF;

// A parser that refuses documents nested deeper than maxJsonDepth: what it accepts needs no second look.
simdjson::dom::parser boundedParser()
{
    simdjson::dom::parser parser;
    // Fails only when memory runs out, and then so does the first parse, which nlohmann's parser repeats.
    [[maybe_unused]] const simdjson::error_code error = parser.allocate(4096, maxJsonDepth);
    return parser;
}

Json parseAs(std::string_view text, std::size_t capacity, bool allowExceptions)
{
    JsonDom dom;
    Json value;
    if (dom.parse(text, capacity) && dom.toJson(dom.root(), value))
        return value;
    // simdjson refused the text, perhaps for its depth: checked before nlohmann's parser builds anything.
    if (nestsDeeperThan(text, maxJsonDepth))
        throw jsonTooDeep(maxJsonDepth);
    return Json::parse(text, nullptr, allowExceptions);
}

} // namespace

bool JsonDom::parse(std::string_view text, std::size_t capacity)
{
    thread_local simdjson::dom::parser keptParser = boundedParser();
    thread_local std::string keptBuffer;

    mText = text;
    mNegativeZero.reset();
    const bool padded = capacity >= text.size() && capacity - text.size() >= simdjson::SIMDJSON_PADDING;
    const bool large = text.size() > keptBufferLimit;
    if (large)
        mOwnParser = std::make_unique<simdjson::dom::parser>(boundedParser());
    simdjson::dom::parser &parser = large ? *mOwnParser : keptParser;

    simdjson::error_code error;
    if (padded) {
        error = parser.parse(text.data(), text.size(), false).get(mRoot);
    } else if (large) {
        error = parser.parse(text.data(), text.size(), true).get(mRoot); // simdjson copies it into a padded buffer
    } else {
        keptBuffer.reserve(text.size() + simdjson::SIMDJSON_PADDING);
        keptBuffer.assign(text.data(), text.size());
        error = parser.parse(keptBuffer.data(), keptBuffer.size(), false).get(mRoot);
    }
    return !error;
}

bool JsonDom::toJson(const simdjson::dom::element &element, Json &out)
{
    switch (element.type()) {
    case element_type::OBJECT: {
        const simdjson::dom::object object = element.get_object().value_unsafe();
        out = Json::object();
        auto &members = out.get_ref<Json::object_t &>();
        members.reserve(std::min(object.size(), saturatedSize));
        for (const simdjson::dom::key_value_pair field : object) {
            // A repeated key keeps its first place and takes the last value, as nlohmann's parser does.
            auto [member, inserted] = members.emplace(field.key, Json());
            if (!toJson(field.value, member->second))
                return false;
        }
        return true;
    }
    case element_type::ARRAY: {
        const simdjson::dom::array array = element.get_array().value_unsafe();
        out = Json::array();
        auto &items = out.get_ref<Json::array_t &>();
        items.reserve(std::min(array.size(), saturatedSize));
        for (const simdjson::dom::element item : array) {
            items.emplace_back();
            if (!toJson(item, items.back()))
                return false;
        }
        return true;
    }
    case element_type::STRING:
        out = Json(element.get_string().value_unsafe());
        return true;
    case element_type::INT64: {
        // nlohmann keeps a number written without a minus sign as unsigned, one with it as signed.
        // simdjson reads "-0" as the integer 0: a zero is unsigned only if no "-0" was written.
        const std::int64_t value = element.get_int64().value_unsafe();
        if (value < 0)
            out = Json(static_cast<Json::number_integer_t>(value));
        else if (value > 0 || !textMayHoldNegativeZero())
            out = Json(static_cast<Json::number_unsigned_t>(value));
        else
            return false;
        return true;
    }
    case element_type::UINT64:
        out = Json(static_cast<Json::number_unsigned_t>(element.get_uint64().value_unsafe()));
        return true;
    case element_type::DOUBLE:
        out = Json(static_cast<Json::number_float_t>(element.get_double().value_unsafe()));
        return true;
    case element_type::BOOL:
        out = Json(element.get_bool().value_unsafe());
        return true;
    case element_type::NULL_VALUE:
        out = Json();
        return true;
    }
    return false;
}

bool JsonDom::textMayHoldNegativeZero()
{
    // Whether "-0" stands anywhere as a whole integer token. A match inside a string only costs a second
    // parse by nlohmann.
    if (!mNegativeZero) {
        mNegativeZero = false;
        for (std::size_t at = mText.find("-0"); at != std::string_view::npos; at = mText.find("-0", at + 1)) {
            const char next = at + 2 < mText.size() ? mText[at + 2] : ' ';
            if (next != '.' && next != 'e' && next != 'E' && (next < '0' || next > '9')) {
                mNegativeZero = true;
                break;
            }
        }
    }
    return *mNegativeZero;
}

bool nestsDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            if (c == '\\')
                ++at; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if ((c == '[' || c == '{') && ++depth > limit)
            return true;
        else if (c == ']' || c == '}')
            --depth;
    }
    return false;
}

std::size_t jsonParsePadding()
{
    return simdjson::SIMDJSON_PADDING;
}

Json parseJson(std::string_view text, bool allowExceptions)
{
    return parseAs(text, text.size(), allowExceptions);
}

Json parseJson(std::string_view text, std::size_t capacity, bool allowExceptions)
{
    return parseAs(text, capacity, allowExceptions);
}
