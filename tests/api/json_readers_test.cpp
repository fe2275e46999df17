/*
 * Exercises the typed readers that pull fields out of a parsed JSON object. Each test parses a
 * literal document, calls one reader on keys of different JSON types, and checks either the value
 * or the kind of failure. The readers fall into three groups: strict ones raise a
 * MaltroveApiException naming the key, optional text raises a TypeFailure on a wrong type, and the
 * unchecked number readers give an empty optional instead. A last test covers the text form of the
 * exception itself.
 */
#include "api/api_failures.h"
#include "api/json_readers.h"

#include <gtest/gtest.h>

namespace {

// Expects `action` to raise the reader error for `key`.
template<typename Action> void expectInvalidField(Action action, const QString &key)
{
    // Only MaltroveApiException is caught, so a reader that throws another type fails the test
    // through the escaping exception. An action that returns normally is reported by the line
    // after it.
    try {
        action();
        ADD_FAILURE() << "no error for " << key.toStdString();
    } catch (const MaltroveApiException &error) {
        EXPECT_EQ(error.code, u"invalid_response");
        EXPECT_EQ(error.message, QStringLiteral("Maltrove 返回字段 %1 格式不正确").arg(key));
        EXPECT_FALSE(error.statusCode.has_value());
    }
}

TEST(JsonReaders, ReadIntTruncatesNumbersAndRefusesEverythingElse)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so "big" shows that integers do
    // not take a detour through floating point. "unsigned" is 2^64 - 1, above the signed 64-bit
    // range, and has to be refused rather than wrap to -1.
    const Json map = Json::parse(R"({"whole": 41, "float": 41.0, "up": 12.9, "down": -3.7, "big": 9007199254740993,
        "text": "12", "flag": true, "null": null, "huge": 1e300, "unsigned": 18446744073709551615})");
    EXPECT_EQ(readInt(map, "whole"), 41);
    EXPECT_EQ(readInt(map, "float"), 41);
    // Truncation goes towards zero on both sides: 12.9 gives 12 and -3.7 gives -3, where rounding
    // down would give -4.
    EXPECT_EQ(readInt(map, "up"), 12);
    EXPECT_EQ(readInt(map, "down"), -3);
    EXPECT_EQ(readInt(map, "big"), 9007199254740993LL);
    for (const char *key : {"text", "flag", "null", "missing", "huge", "unsigned"})
        expectInvalidField([&] { readInt(map, key); }, QString::fromLatin1(key));
}

TEST(JsonReaders, ReadBoolAcceptsOnlyBooleans)
{
    const Json map = Json::parse(R"({"yes": true, "no": false, "one": 1, "text": "true", "null": null})");
    EXPECT_TRUE(readBool(map, "yes"));
    EXPECT_FALSE(readBool(map, "no"));
    for (const char *key : {"one", "text", "null", "missing"})
        expectInvalidField([&] { readBool(map, key); }, QString::fromLatin1(key));
}

TEST(JsonReaders, ReadStringUsesTheFallbackForAnythingButAString)
{
    const Json map = Json::parse(R"({"text": "héllo 你好", "empty": "", "number": 5, "null": null})");
    EXPECT_EQ(readString(map, "text"), QStringLiteral("héllo 你好"));
    // An empty string is a string, so it is returned as it is and raises no error.
    EXPECT_EQ(readString(map, "empty"), QString());
    for (const char *key : {"number", "null", "missing"}) {
        // The fallback decides between the two outcomes: with one, a number, null or absent key
        // yields it; without one, the same key raises the field error.
        EXPECT_EQ(readString(map, key, QStringLiteral("fallback")), u"fallback");
        expectInvalidField([&] { readString(map, key); }, QString::fromLatin1(key));
    }
}

TEST(JsonReaders, IntAnyTakesTheFirstKeyHoldingANumber)
{
    const auto read = [](const char *json) { return intAny(Json::parse(json), {"max_context_tokens", "maxtoken"}); };
    EXPECT_EQ(read(R"({"maxtoken": 8192})"), 8192);
    EXPECT_EQ(read(R"({"max_context_tokens": 4096, "maxtoken": 8192})"), 4096);
    // The first key holds text and is passed over, then 8192.5 from the second is truncated to
    // 8192.
    EXPECT_EQ(read(R"({"max_context_tokens": "4096", "maxtoken": 8192.5})"), 8192);
    for (const char *json :
         {R"({"max_context_tokens": "4096"})", R"({})", R"({"max_context_tokens": null, "maxtoken": "1"})"})
        expectInvalidField([&] { read(json); }, QStringLiteral("max_context_tokens/maxtoken"));
}

TEST(JsonReaders, AsMapAcceptsOnlyObjects)
{
    EXPECT_NO_THROW(asMap(Json::object()));
    for (const char *json : {"[]", "null", "\"x\"", "3"}) {
        try {
            asMap(Json::parse(json));
            ADD_FAILURE() << json;
        } catch (const MaltroveApiException &error) {
            EXPECT_EQ(error.code, u"invalid_response");
            EXPECT_EQ(error.message, u"Maltrove 返回的数据格式不正确");
        }
    }
}

TEST(JsonReaders, OptionalTextFailsWithAPlainTypeFailure)
{
    const Json map = Json::parse(R"({"title": "t", "null": null, "number": 5, "list": []})");
    EXPECT_EQ(readOptionalText(map, "title"), QStringLiteral("t"));
    // Null and absent both mean "no text"; only a value of another type is a failure.
    EXPECT_EQ(readOptionalText(map, "null"), std::nullopt);
    EXPECT_EQ(readOptionalText(map, "missing"), std::nullopt);
    EXPECT_THROW(readOptionalText(map, "number"), TypeFailure);
    EXPECT_THROW(readOptionalText(map, "list"), TypeFailure);
}

TEST(JsonReaders, UncheckedNumbersNeverFail)
{
    const Json map = Json::parse(R"({"int": 3, "float": 2.5, "text": "7", "null": null})");
    EXPECT_EQ(readUncheckedDouble(map, "int"), 3.0);
    EXPECT_EQ(readUncheckedDouble(map, "float"), 2.5);
    EXPECT_EQ(readUncheckedInt(map, "float"), 2);
    for (const char *key : {"text", "null", "missing"}) {
        EXPECT_EQ(readUncheckedDouble(map, key), std::nullopt);
        EXPECT_EQ(readUncheckedInt(map, key), std::nullopt);
    }
}

TEST(MaltroveApiExceptionText, NamesCodeAndMessage)
{
    const MaltroveApiException error(std::nullopt, QStringLiteral("invalid_response"), QStringLiteral("M"));
    EXPECT_EQ(error.toString(), u"MaltroveApiException(invalid_response): M");
}

} // namespace
