/*
 * Builds the answers of the endpoints and turns them into the JSON envelope the client receives.
 * An Outcome starts in ok, okEncoded or fail, and envelope() consumes it: a set error decides the
 * shape, otherwise encoded text takes precedence over `data`. The field readers return nothing
 * instead of throwing, so that a caller can answer with badField.
 */
#include "outcome.h"

namespace devserver {

Outcome Outcome::ok(Json data)
{
    Outcome outcome;
    outcome.data = std::move(data);
    return outcome;
}

Outcome Outcome::fail(int status, std::string code, std::string message)
{
    Outcome outcome;
    outcome.status = status;
    outcome.data = nullptr;
    outcome.error = ApiError{status, std::move(code), std::move(message)};
    return outcome;
}

Outcome Outcome::okEncoded(std::string dataText)
{
    Outcome outcome;
    outcome.data = nullptr;
    outcome.encodedData = std::move(dataText);
    return outcome;
}

std::string Outcome::envelope() &&
{
    if (error) {
        return encodeJson(Json{{"ok", false}, {"error", Json{{"code", error->code}, {"message", error->message}}}});
    }
    // The encoded text is spliced in unchecked, so it must already be valid JSON: [1] becomes
    // {"ok":true,"data":[1]}.
    std::string text = encodedData ? std::move(*encodedData) : encodeJson(data);
    text.insert(0, R"({"ok":true,"data":)");
    text.push_back('}');
    return text;
}

std::optional<std::string> stringField(const Json &body, const std::string &key)
{
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<std::int64_t> integerField(const Json &body, const std::string &key)
{
    const auto it = body.find(key);
    // A number written as 5.0 is a float here and yields nothing; 5 is read.
    if (it == body.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    return it->get<std::int64_t>();
}

Outcome badField(const std::string &key)
{
    return Outcome::fail(400, "invalid_request", "字段 " + key + " 格式不正确");
}

} // namespace devserver
