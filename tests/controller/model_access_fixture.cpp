/*
 * Serves model-access answers that follow the test's settings: the constructor registers one
 * handler for each path, and a handler builds its data when a request arrives. Setters and
 * handlers share the settings under one mutex, so a test may change them while the server runs.
 * The data then passes through answer(), which puts a failure in its place if fail() has named the
 * path. Sessions and the record of requests belong to the `sessions` backend.
 */
#include "model_access_fixture.h"

#include "model_access_answers.h"

namespace modelaccesstest {

using testsupport::RecordedRequest;
using testsupport::ScriptedResponse;

ModelAccessBackend::ModelAccessBackend()
{
    // The handlers capture `this`, so the object must stay where it was built; its mutex already
    // rules out copying and moving.
    auto &server = sessions.server;
    server.respondWith("GET", bootstrapPath,
                       [this](const RecordedRequest &) { return answer(bootstrapPath, bootstrapJson()); });
    server.respondWith("GET", mainChannelPath, [this](const RecordedRequest &) {
        Json channel = model_access_answers::mainChannelJson();
        {
            // The block releases the lock before answer() takes the same mutex, which is not
            // recursive: holding it across that call would deadlock.
            std::lock_guard lock(mMutex);
            channel["model_access_configured"] = mModelAccessConfigured;
        }
        return answer(mainChannelPath, channel);
    });
    server.respondWith("GET", newApiPath, [this](const RecordedRequest &) {
        Json status = model_access_answers::newApiJson();
        std::shared_ptr<testsupport::Latch> latch;
        {
            std::lock_guard lock(mMutex);
            status["connected"] = mNewApiConnected;
            // Follows the connection, so a connected NewAPI is also the main channel here.
            status["main_channel_configured"] = mNewApiConnected;
            status["balance"] = mNewApiBalance;
            // The settings and the latch are taken together on arrival. A held answer therefore
            // keeps the balance of that moment, and replacing the latch later affects only later
            // requests.
            latch = mNewApiLatch;
        }
        ScriptedResponse response = answer(newApiPath, status);
        // Set after answer(), so failures are held back by the latch too.
        response.latch = latch;
        return response;
    });
    server.respondWith("GET", giteeAiPath, [this](const RecordedRequest &) {
        Json status = model_access_answers::giteeAiJson();
        {
            std::lock_guard lock(mMutex);
            status["connected"] = mGiteeAiConnected;
        }
        return answer(giteeAiPath, status);
    });
    // Answers whether or not GiteeAI is connected; asking only while connected is left to the
    // controller.
    server.respondWith("GET", subscriptionPath, [this](const RecordedRequest &) {
        return answer(subscriptionPath, model_access_answers::subscriptionJson(subscriptionExpiry));
    });
}

ScriptedResponse ModelAccessBackend::answer(const std::string &path, const Json &data) const
{
    std::lock_guard lock(mMutex);
    const auto failure = mFailures.find(path);
    if (failure == mFailures.end())
        return ScriptedResponse{.body = testsupport::okEnvelope(data)};
    if (failure->second == Failure::refused)
        return ScriptedResponse{.status = 502, .body = testsupport::errorEnvelope("upstream", "上游不可用")};
    // No error status is set: the content type and body alone make this answer unreadable.
    return ScriptedResponse{.contentType = "text/html", .body = "<html/>"};
}

void ModelAccessBackend::fail(const std::string &path, std::optional<Failure> failure)
{
    std::lock_guard lock(mMutex);
    // No failure means the path answers normally again; clearing a path that never failed changes
    // nothing.
    if (failure)
        mFailures[path] = *failure;
    else
        mFailures.erase(path);
}

void ModelAccessBackend::holdNewApiAnswers(std::shared_ptr<testsupport::Latch> latch)
{
    std::lock_guard lock(mMutex);
    mNewApiLatch = std::move(latch);
}

Json ModelAccessBackend::bootstrapJson() const
{
    std::lock_guard lock(mMutex);
    // Qualified, since the plain name would find this member. An empty vector becomes an empty
    // JSON array, not null.
    Json bootstrap = controllertest::bootstrapJson(Json(mBootstrapSessions));
    if (mLaunchRequestId) {
        bootstrap["pending_launch"] = Json{{"launch_request_id", *mLaunchRequestId},
                                           {"status", "waiting_model_access"},
                                           {"project_path", "/work/launch"},
                                           {"focus", true},
                                           {"created_at_unix", 1},
                                           {"updated_at_unix", 1},
                                           {"expires_at_unix", 3600}};
    }
    return bootstrap;
}

void ModelAccessBackend::setPendingLaunch(std::optional<std::string> launchRequestId)
{
    std::lock_guard lock(mMutex);
    mLaunchRequestId = std::move(launchRequestId);
}

void ModelAccessBackend::setBootstrapSessions(std::vector<Json> list)
{
    // Each session is answerable before the bootstrap lists it, so a client cannot read of one
    // that is not there yet. A shorter list later removes nothing from `sessions`.
    for (const Json &session : list)
        sessions.putSession(session);
    std::lock_guard lock(mMutex);
    mBootstrapSessions = std::move(list);
}

void ModelAccessBackend::setModelAccessConfigured(bool configured)
{
    std::lock_guard lock(mMutex);
    mModelAccessConfigured = configured;
}

void ModelAccessBackend::setNewApi(bool connected, Json balance)
{
    // One lock for both, so no answer pairs the new connection with the old balance.
    std::lock_guard lock(mMutex);
    mNewApiConnected = connected;
    mNewApiBalance = std::move(balance);
}

void ModelAccessBackend::setGiteeAiConnected(bool connected)
{
    std::lock_guard lock(mMutex);
    mGiteeAiConnected = connected;
}

std::vector<std::string> ModelAccessBackend::requestedPaths() const
{
    std::vector<std::string> paths;
    // Includes the requests for sessions and their streams, so a test comparing whole lists has to
    // allow for those.
    for (const RecordedRequest &request : sessions.server.requests())
        paths.push_back(request.path);
    return paths;
}

std::size_t ModelAccessBackend::requestsTo(const std::string &path) const
{
    return sessions.server.requestsTo(path).size();
}

void ModelAccessBackend::signIn(MaltroveAppState &state)
{
    sessions.signIn(state);
}

} // namespace modelaccesstest
