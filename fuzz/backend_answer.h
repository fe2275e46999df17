#pragma once

#include "api/api_failures.h"
#include "api/json.h"
#include "api/maltrove_api_client.h"

#include <cstddef>
#include <cstdint>

// Decodes `bytes` as the body of a backend answer with status 200 and hands the envelope's data object to
// `decode`, as every REST operation of the client does. A bad answer may fail only in the documented ways
// (MaltroveApiException, DecodeFailure, TypeFailure); any other exception escapes and fails the run.
template<typename Decode>
void decodeBackendAnswer(const std::uint8_t *bytes, std::size_t size, Decode decode)
{
    HttpResponse response;
    response.status = 200;
    response.body = QByteArray(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(size));
    try {
        decode(MaltroveApiClient::decodeMapResponse(response));
    } catch (const MaltroveApiException &) {
    } catch (const DecodeFailure &) {
    } catch (const TypeFailure &) {
    }
}
