#pragma once

#include "json.h"

#include <optional>
#include <string>

namespace devserver {

struct ApiError {
    int status = 400;
    std::string code;
    std::string message;
};

// What an endpoint answers: the "data" of a success, or an error with its HTTP status.
struct Outcome {
    int status = 200;
    Json data = Json::object();
    // The "data" as JSON text, for answers assembled from texts encoded earlier; sent instead of `data`.
    std::optional<std::string> encodedData;
    std::optional<ApiError> error;

    static Outcome ok(Json data);
    static Outcome okEncoded(std::string dataText);
    static Outcome fail(int status, std::string code, std::string message);
    bool isOk() const { return !error.has_value(); }
    // {"ok":true,"data":…} or {"ok":false,"error":{"code":…,"message":…}} as JSON text; takes the
    // encoded data along rather than copying it.
    std::string envelope() &&;
};

// Readers of a request's JSON body: nothing when the key is absent or holds another type.
std::optional<std::string> stringField(const Json &body, const std::string &key);
std::optional<std::int64_t> integerField(const Json &body, const std::string &key);
// The refusal of a body field that is missing or of the wrong type.
Outcome badField(const std::string &key);

} // namespace devserver
