#pragma once

#include "api/api_failures.h"
#include "api/json.h"

#include "run_task.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <QString>

// Runs `task`, expects it to fail with a decoding error ("invalid_response", no status) and returns its message.
template<typename T> QString invalidResponseMessage(QCoro::Task<T> task)
{
    try {
        testsupport::runTask(std::move(task));
        ADD_FAILURE() << "the call succeeded";
    } catch (const MaltroveApiException &error) {
        EXPECT_EQ(error.code, u"invalid_response");
        EXPECT_FALSE(error.statusCode.has_value());
        return error.message;
    }
    return {};
}

// The message of a missing or wrongly typed field.
inline QString fieldError(const char *key)
{
    return QStringLiteral("Maltrove 返回字段 %1 格式不正确").arg(QString::fromUtf8(key));
}

// The one request that reached `server` (a test failure when there were none or several).
inline testsupport::RecordedRequest onlyRequest(const testsupport::ScriptedServer &server)
{
    const auto requests = server.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? testsupport::RecordedRequest{} : requests.front();
}
