/*
 * Runs normalizeFrameMessage over a table of engine values: maps and JSON text of an object become
 * a Json object, and the other listed shapes give no value.
 */
#include "engine/encodable_value.h"
#include "screens/top_up/frame_message.h"

#include <gtest/gtest.h>

namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

TEST(NormalizeFrameMessageTest, TakesMapsAndTheTextOfJsonObjectsOnly)
{
    struct Case {
        const char *name;
        EncodableValue value;
        // Empty when the message is refused. An empty map is still accepted and gives an empty
        // object, which differs from std::nullopt.
        std::optional<Json> expected;
    };
    // The nested map checks that the conversion goes all the way down: integers, doubles, lists
    // and null inside a list keep their JSON kinds.
    const Case cases[] = {
        {"map",
         EncodableMap{{"source", "s"}, {"payload", EncodableMap{{"n", 1}, {"list", EncodableList{2.5, nullptr}}}}},
         Json{{"payload", {{"list", {2.5, nullptr}}, {"n", 1}}}, {"source", "s"}}},
        {"empty map", EncodableMap{}, Json::object()},
        {"text of an object", R"({"source":"s","payload":{"action":"rechargeComplete"}})",
         Json{{"source", "s"}, {"payload", {{"action", "rechargeComplete"}}}}},
        {"text of an array", "[1, 2]", std::nullopt},
        {"text of a number", "42", std::nullopt},
        {"text that is not JSON", "{source:", std::nullopt},
        {"empty text", "", std::nullopt},
        {"list", EncodableList{EncodableMap{}}, std::nullopt},
        {"number", 42, std::nullopt},
        {"null", nullptr, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizeFrameMessage(c.value), c.expected);
    }
}

} // namespace
