#include "backend.h"

#include "random.h"
#include "text.h"
#include "topup_pages.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace devserver {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t bootstrapSessionLimit = 20;
constexpr std::size_t maxProjectEntries = 20;
constexpr std::size_t maxPageTokens = 32;
constexpr std::int64_t pendingLaunchLifetimeSeconds = 3600;
constexpr const char *defaultModel = "devserver-codex";

bool isDirectory(const std::string &path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

bool isHttpUrl(const std::string &url)
{
    return (url.rfind("http://", 0) == 0 && url.size() > 7) || (url.rfind("https://", 0) == 0 && url.size() > 8);
}

// The media type of a Content-Type header, without parameters, in lower case.
std::string normalizedImageType(const std::string &contentType)
{
    std::string type = trim(contentType.substr(0, contentType.find(';')));
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type;
}

// The file extension for an accepted (normalised) image type; nothing for any other type.
std::optional<std::string> imageExtension(const std::string &normalizedType)
{
    static const std::map<std::string, std::string> types = {
        {"image/png", "png"}, {"image/jpeg", "jpg"}, {"image/gif", "gif"}, {"image/webp", "webp"}, {"image/bmp", "bmp"},
    };
    const auto found = types.find(normalizedType);
    if (found == types.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<std::string> listProjectEntries(const std::string &path)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (it->is_directory(error)) {
            name += "/";
        }
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    if (names.size() > maxProjectEntries) {
        names.resize(maxProjectEntries);
    }
    return names;
}

std::string titleFromPrompt(const std::string &prompt)
{
    const std::string firstLine = trim(prompt.substr(0, prompt.find('\n')));
    return firstLine.empty() ? std::string("图片输入") : shortenUtf8(firstLine, 40);
}

Outcome badField(const std::string &key)
{
    return Outcome::fail(400, "invalid_request", "字段 " + key + " 格式不正确");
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
    if (it == body.end() || !it->is_number_integer()) {
        return std::nullopt;
    }
    return it->get<std::int64_t>();
}

Json deduplicated(Json first)
{
    first["deduplicated"] = true;
    return first;
}

Outcome sessionNotFound(const std::string &id)
{
    return Outcome::fail(404, "session_not_found", "会话不存在：" + id);
}

} // namespace

std::int64_t nowUnix()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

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
        return Json{{"ok", false}, {"error", Json{{"code", error->code}, {"message", error->message}}}}.dump();
    }
    std::string text = encodedData ? std::move(*encodedData) : data.dump();
    text.insert(0, R"({"ok":true,"data":)");
    text.push_back('}');
    return text;
}

std::string SessionEvent::encodeWire() const
{
    std::string out = "{\"session_id\":" + Json(sessionId).dump() + ",\"seq\":" + std::to_string(seq)
        + ",\"execution_id\":" + (executionId ? Json(*executionId).dump() : "null") + ",\"kind\":" + Json(kind).dump()
        + ",\"payload\":";
    out += payload.dump();
    out += ",\"created_at_unix\":" + std::to_string(createdAtUnix) + "}";
    return out;
}

bool Backend::Execution::running() const
{
    return status == "starting" || status == "running" || status == "stopping";
}

bool Backend::Execution::hasPendingStep() const
{
    return !steps.empty() || floodNext < floodCount;
}

ScriptStep Backend::Execution::takeNextStep()
{
    if (!steps.empty()) {
        ScriptStep step = std::move(steps.front());
        steps.pop_front();
        return step;
    }
    return floodStep(id, floodNext++, floodCount);
}

void Backend::Execution::dropPendingSteps()
{
    steps.clear();
    floodNext = floodCount;
}

Backend::Backend(Options options) : mOptions(std::move(options))
{
    const std::int64_t now = nowUnix();
    if (mOptions.newApiAccount) {
        mNewApi = NewApiAccount{true,
                                "https://newapi.example.com",
                                "demo@example.com",
                                "demo@example.com",
                                mNextUserId++,
                                defaultModel,
                                300000,
                                30,
                                mOptions.newApiBalance,
                                0.0};
        mMainChannel = MainChannel{ChannelSource::newApi, true, mNewApi.baseUrl + "/v1", defaultModel, 300000, 30,
                                   "sk-" + randomHex(16)};
    } else if (mOptions.modelAccessConfigured) {
        mMainChannel = MainChannel{ChannelSource::manual, true, "https://llm.example.com/v1", defaultModel, 200000, 30,
                                   "sk-" + randomHex(16)};
    }
    mGiteeAiConnected = mOptions.giteeAiConnected;
    mGiteeAiExpiresAtUnix = mGiteeAiConnected ? now + mOptions.giteeAiExpiresInSeconds : 0;
    if (mOptions.pendingLaunch) {
        mPendingLaunch =
            PendingLaunch{"launch_" + randomHex(8), *mOptions.pendingLaunch, now, now + pendingLaunchLifetimeSeconds};
    }
    for (const auto &path : mOptions.demoSessionPaths) {
        Session &session = createSessionLocked(path);
        startExecutionLocked(session, "介绍一下这个项目的目录结构", Json::array());
        while (session.execution->running()) {
            emitStepLocked(session, session.execution->takeNextStep());
        }
    }
    mAgent = std::thread([this] { agentLoop(); });
}

Backend::~Backend()
{
    shutdown();
}

void Backend::shutdown()
{
    {
        std::lock_guard lock(mMutex);
        mShuttingDown = true;
    }
    mEventsChanged.notify_all();
    mAgentWake.notify_all();
    if (mAgent.joinable() && mAgent.get_id() != std::this_thread::get_id()) {
        mAgent.join();
    }
}

// ---- sessions ------------------------------------------------------------------------------------

Backend::Session *Backend::findLocked(const std::string &id)
{
    const auto it = mSessions.find(id);
    return it == mSessions.end() ? nullptr : &it->second;
}

Json Backend::summaryLocked(const Session &session) const
{
    const bool running = session.execution && session.execution->running();
    return Json{{"session_id", session.id},
                {"project_path", session.projectPath},
                {"title", session.title ? Json(*session.title) : Json(nullptr)},
                {"status", session.status},
                {"current_execution_status", session.execution ? session.execution->status : "idle"},
                {"codex_thread_resumable", session.threadStarted},
                {"can_start_execution", !running && isDirectory(session.projectPath)},
                {"last_seq", static_cast<std::int64_t>(session.events.size())},
                {"created_at_unix", session.createdAtUnix},
                {"updated_at_unix", session.updatedAtUnix},
                {"last_active_at_unix", session.lastActiveAtUnix},
                {"model", session.model ? Json(*session.model) : Json(nullptr)}};
}

std::vector<const Backend::Session *> Backend::newestFirstLocked(std::size_t limit) const
{
    std::vector<const Session *> list;
    for (const auto &[id, session] : mSessions) {
        list.push_back(&session);
    }
    std::sort(list.begin(), list.end(), [](const Session *a, const Session *b) {
        return std::tie(a->lastActiveAtUnix, a->activityOrder) > std::tie(b->lastActiveAtUnix, b->activityOrder);
    });
    if (list.size() > limit) {
        list.resize(limit);
    }
    return list;
}

Backend::Session &Backend::createSessionLocked(const std::string &projectPath)
{
    std::string id;
    do {
        id = "ses_" + randomHex(8);
    } while (mSessions.count(id));
    Session &session = mSessions[id];
    session.id = id;
    session.projectPath = projectPath;
    session.number = mSessions.size();
    session.createdAtUnix = session.updatedAtUnix = session.lastActiveAtUnix = nowUnix();
    session.activityOrder = ++mActivityCounter;
    if (modelAccessConfiguredLocked()) {
        session.model = mMainChannel.model;
    }
    return session;
}

Outcome Backend::bootstrap()
{
    std::lock_guard lock(mMutex);
    settlePendingLaunchLocked();
    Json sessions = Json::array();
    for (const Session *session : newestFirstLocked(bootstrapSessionLimit)) {
        sessions.push_back(summaryLocked(*session));
    }
    Json pending = nullptr;
    if (mPendingLaunch) {
        pending = Json{{"launch_request_id", mPendingLaunch->id},
                       {"status", modelAccessConfiguredLocked() ? "waiting_balance" : "waiting_model_access"},
                       {"project_path", mPendingLaunch->options.projectPath},
                       {"focus", true},
                       {"created_at_unix", mPendingLaunch->createdAtUnix},
                       {"updated_at_unix", mPendingLaunch->createdAtUnix},
                       {"expires_at_unix", mPendingLaunch->expiresAtUnix}};
    }
    return Outcome::ok(Json{
        {"product", "maltrove-devserver"},
        {"api_version", "v1"},
        {"authenticated", true},
        {"codex_app_server",
         Json{{"available", true}, {"version", "devserver-script-1"}, {"message", "开发后端内置的脚本代理"}}},
        {"sessions", std::move(sessions)},
        {"pending_launch", std::move(pending)},
        {"capabilities",
         Json{{"per_session_sse", true}, {"codex_thread_resume", true}, {"stop_all", true}, {"web_static", false}}}});
}

Outcome Backend::listSessions(int limit)
{
    std::lock_guard lock(mMutex);
    Json items = Json::array();
    for (const Session *session : newestFirstLocked(static_cast<std::size_t>(std::clamp(limit, 1, 100)))) {
        items.push_back(summaryLocked(*session));
    }
    return Outcome::ok(Json{{"items", std::move(items)}});
}

Outcome Backend::getSession(const std::string &id)
{
    std::lock_guard lock(mMutex);
    const Session *session = findLocked(id);
    return session ? Outcome::ok(summaryLocked(*session)) : sessionNotFound(id);
}

Outcome Backend::createSession(const Json &body)
{
    const auto requestId = stringField(body, "request_id");
    if (!requestId || requestId->empty()) {
        return Outcome::fail(400, "invalid_request_id", "request_id 不能为空");
    }
    const auto projectPath = stringField(body, "project_path");
    if (!projectPath) {
        return badField("project_path");
    }
    std::lock_guard lock(mMutex);
    if (const auto first = mSessionRequests.find(*requestId); first != mSessionRequests.end()) {
        return Outcome::ok(deduplicated(first->second));
    }
    if (trim(*projectPath).empty()) {
        return Outcome::fail(400, "invalid_project_path", "项目目录不能为空");
    }
    if (!fs::path(*projectPath).is_absolute()) {
        return Outcome::fail(400, "invalid_project_path", "项目目录必须是绝对路径：" + *projectPath);
    }
    if (!isDirectory(*projectPath)) {
        return Outcome::fail(400, "project_path_not_found", "项目目录不存在：" + *projectPath);
    }
    Session &session = createSessionLocked(*projectPath);
    Json data{{"session_id", session.id},   {"execution_id", nullptr}, {"session_status", session.status},
              {"execution_status", "idle"}, {"last_seq", 0},           {"deduplicated", false}};
    mSessionRequests[*requestId] = data;
    return Outcome::ok(std::move(data));
}

bool Backend::interruptLocked(Session &session)
{
    if (!session.execution || !session.execution->running() || session.execution->status == "stopping") {
        return false;
    }
    Execution &execution = *session.execution;
    execution.status = "stopping";
    execution.dropPendingSteps();
    execution.steps.push_back(interruptedStep());
    execution.nextDue = Clock::now() + mOptions.stepDelay;
    session.updatedAtUnix = nowUnix();
    mAgentWake.notify_all();
    return true;
}

Outcome Backend::stopSession(const std::string &id)
{
    std::lock_guard lock(mMutex);
    Session *session = findLocked(id);
    if (!session) {
        return sessionNotFound(id);
    }
    const bool wasRunning = session->execution && session->execution->running();
    interruptLocked(*session);
    const bool stoppedAppServer = session->status == "ready";
    session->status = "stopped";
    session->updatedAtUnix = nowUnix();
    mEventsChanged.notify_all();
    return Outcome::ok(Json{{"session_id", session->id},
                            {"interrupted_execution_id", wasRunning ? Json(session->execution->id) : Json(nullptr)},
                            {"stopped_app_server", stoppedAppServer},
                            {"session_status", session->status},
                            {"execution_status", session->execution ? session->execution->status : "idle"},
                            {"last_seq", static_cast<std::int64_t>(session->events.size())}});
}

Outcome Backend::stopAllSessions()
{
    std::lock_guard lock(mMutex);
    std::int64_t interrupted = 0;
    std::int64_t stopped = 0;
    for (auto &[id, session] : mSessions) {
        interrupted += interruptLocked(session) ? 1 : 0;
        if (session.status == "ready") {
            session.status = "stopped";
            session.updatedAtUnix = nowUnix();
            ++stopped;
        }
    }
    mEventsChanged.notify_all();
    return Outcome::ok(Json{{"interrupted_execution_count", interrupted}, {"stopped_app_server_count", stopped}});
}

Outcome Backend::listEvents(const std::string &id, std::int64_t afterSeq, int limit)
{
    std::lock_guard lock(mMutex);
    const Session *session = findLocked(id);
    if (!session) {
        return sessionNotFound(id);
    }
    const auto &events = session->events;
    auto it = std::upper_bound(events.begin(), events.end(), afterSeq,
                               [](std::int64_t seq, const SessionEventPtr &event) { return seq < event->seq; });
    const std::int64_t lastSeq = events.empty() ? 0 : events.back()->seq;
    const auto end = it + std::min<std::ptrdiff_t>(events.end() - it, std::clamp(limit, 1, 1000));
    std::int64_t pageLast = std::min(afterSeq, lastSeq);
    // The items are the events' own encoded texts, joined rather than decoded and encoded again.
    std::size_t itemBytes = 0;
    for (auto item = it; item != end; ++item) {
        itemBytes += (*item)->wire.size() + 1;
    }
    std::string page;
    page.reserve(itemBytes + 160);
    page += R"({"items":[)";
    for (auto item = it; item != end; ++item) {
        if (item != it) {
            page += ',';
        }
        page += (*item)->wire;
        pageLast = (*item)->seq;
    }
    page += R"(],"last_seq":)" + std::to_string(pageLast);
    page += R"(,"has_more":)" + std::string(pageLast < lastSeq ? "true" : "false");
    page += R"(,"session_status":)" + Json(session->status).dump();
    page += R"(,"execution_status":)" + Json(session->execution ? session->execution->status : "idle").dump();
    page += '}';
    return Outcome::okEncoded(std::move(page));
}

// ---- executions ----------------------------------------------------------------------------------

namespace {

Json userMessage(const std::string &prompt, const Json &attachments)
{
    Json payload{{"text", prompt}};
    if (!attachments.empty()) {
        payload["attachments"] = attachments;
    }
    return payload;
}

// Checks the prompt body shared by executions and corrections; answers the attachments to record.
std::optional<Outcome> checkPromptBody(const Json &body, const std::vector<std::string> &knownImages, Json &attachments)
{
    const auto prompt = stringField(body, "prompt");
    if (!prompt) {
        return badField("prompt");
    }
    attachments = Json::array();
    if (const auto it = body.find("attachments"); it != body.end() && !it->is_null()) {
        if (!it->is_array()) {
            return badField("attachments");
        }
        for (const auto &item : *it) {
            const auto path = item.is_object() ? stringField(item, "relative_path") : std::nullopt;
            if (!path) {
                return badField("attachments");
            }
            if (std::find(knownImages.begin(), knownImages.end(), *path) == knownImages.end()) {
                return Outcome::fail(400, "attachment_not_found", "找不到附件：" + *path);
            }
            attachments.push_back(Json{{"relative_path", *path}});
        }
    }
    if (trim(*prompt).empty() && attachments.empty()) {
        return Outcome::fail(400, "empty_prompt", "输入不能为空");
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> Backend::imagePathsLocked(const Session &session)
{
    std::vector<std::string> paths;
    for (const auto &image : session.images) {
        paths.push_back(image.relativePath);
    }
    return paths;
}

Outcome Backend::startExecutionLocked(Session &session, const std::string &prompt, const Json &attachments)
{
    Execution execution;
    execution.id = "exec_" + randomHex(6);
    execution.status = "starting";
    execution.startedAt = Clock::now();
    execution.nextDue = execution.startedAt + mOptions.stepDelay;
    const ScriptContext context{execution.id, session.projectPath, prompt, !session.threadStarted,
                                listProjectEntries(session.projectPath)};
    if (mOptions.floodEvents) {
        execution.floodCount = std::max(1, *mOptions.floodEvents); // at least the terminal step
        execution.nextDue = execution.startedAt;
    } else {
        execution.steps = buildAgentScript(context);
    }
    session.execution = std::move(execution);
    ++session.executionCount;
    session.status = "ready";
    if (!session.title) {
        session.title = titleFromPrompt(prompt);
    }
    if (modelAccessConfiguredLocked()) {
        session.model = mMainChannel.model;
    }
    appendEventLocked(session, "user_message", userMessage(prompt, attachments));
    mAgentWake.notify_all();
    mEventsChanged.notify_all();
    return Outcome::ok(Json{{"session_id", session.id},
                            {"execution_id", session.execution->id},
                            {"session_status", session.status},
                            {"execution_status", session.execution->status},
                            {"last_seq", static_cast<std::int64_t>(session.events.size())},
                            {"deduplicated", false}});
}

std::optional<Outcome> Backend::beginPromptPostLocked(const std::string &id, const Json &body,
                                                      std::map<std::string, Json> Session::*answered, PromptPost &post)
{
    post.session = findLocked(id);
    if (!post.session) {
        return sessionNotFound(id);
    }
    const auto requestId = stringField(body, "request_id");
    if (!requestId || requestId->empty()) {
        return Outcome::fail(400, "invalid_request_id", "request_id 不能为空");
    }
    const auto &firstAnswers = post.session->*answered;
    if (const auto first = firstAnswers.find(*requestId); first != firstAnswers.end()) {
        return Outcome::ok(deduplicated(first->second));
    }
    if (auto refused = checkPromptBody(body, imagePathsLocked(*post.session), post.attachments)) {
        return refused;
    }
    post.requestId = *requestId;
    post.prompt = body["prompt"].get<std::string>();
    return std::nullopt;
}

Outcome Backend::createExecution(const std::string &id, const Json &body)
{
    std::lock_guard lock(mMutex);
    PromptPost post;
    if (auto answer = beginPromptPostLocked(id, body, &Session::executionRequests, post)) {
        return *answer;
    }
    Session *session = post.session;
    if (session->execution && session->execution->running()) {
        return Outcome::fail(409, "execution_already_running", "当前会话已有任务在运行，请等待结束或发送更正");
    }
    if (!isDirectory(session->projectPath)) {
        return Outcome::fail(409, "project_path_missing", "项目目录已不存在：" + session->projectPath);
    }
    if (!modelAccessConfiguredLocked()) {
        return Outcome::fail(409, "model_access_not_configured", "尚未配置大模型接入，请先完成大模型接入配置");
    }
    Outcome started = startExecutionLocked(*session, post.prompt, post.attachments);
    session->executionRequests[post.requestId] = started.data;
    return started;
}

Outcome Backend::steerExecution(const std::string &id, const Json &body)
{
    std::lock_guard lock(mMutex);
    PromptPost post;
    if (auto answer = beginPromptPostLocked(id, body, &Session::steerRequests, post)) {
        return *answer;
    }
    Session *session = post.session;
    Execution *execution = session->execution ? &*session->execution : nullptr;
    if (const auto expected = stringField(body, "execution_id"); expected && execution && *expected != execution->id) {
        return Outcome::fail(409, "execution_changed", "当前运行任务已经变化");
    }
    if (!execution || !execution->running()) {
        return Outcome::fail(409, "execution_not_running", "当前没有运行中的任务，这条更正没有发送");
    }
    if (execution->status == "stopping") {
        return Outcome::fail(409, "execution_stopping", "当前任务正在停止");
    }
    if (!execution->turnStarted) {
        return Outcome::fail(409, "execution_turn_not_started", "当前任务还没进入可更正阶段");
    }
    Json payload = userMessage(post.prompt, post.attachments);
    payload["steer"] = true;
    appendEventLocked(*session, "user_message", std::move(payload));
    const auto reply = buildSteerReply(execution->id, ++execution->steerCount, post.prompt);
    execution->steps.insert(execution->steps.begin(), reply.begin(), reply.end());
    execution->nextDue = Clock::now() + mOptions.stepDelay;
    mAgentWake.notify_all();
    mEventsChanged.notify_all();
    Json data{{"session_id", session->id},
              {"execution_id", execution->id},
              {"execution_status", execution->status},
              {"last_seq", static_cast<std::int64_t>(session->events.size())},
              {"deduplicated", false}};
    session->steerRequests[post.requestId] = data;
    return Outcome::ok(std::move(data));
}

Outcome Backend::uploadImage(const std::string &id, const std::string &contentType, std::string bytes)
{
    std::string type = normalizedImageType(contentType);
    const auto extension = imageExtension(type);
    std::lock_guard lock(mMutex);
    Session *session = findLocked(id);
    if (!session) {
        return sessionNotFound(id);
    }
    if (!extension) {
        return Outcome::fail(415, "unsupported_image_type", "只支持上传 PNG、JPEG、GIF、WebP 或 BMP 图片");
    }
    if (bytes.empty()) {
        return Outcome::fail(400, "empty_image", "图片内容为空");
    }
    if (bytes.size() > mOptions.maxImageBytes) {
        return Outcome::fail(413, "image_too_large",
                             "图片太大：最大 " + std::to_string(mOptions.maxImageBytes) + " 字节");
    }
    const std::string fileName = "image-" + std::to_string(session->images.size() + 1) + "." + *extension;
    const std::string relativePath = ".maltrove/attachments/" + fileName;
    const std::size_t byteLen = bytes.size();
    session->images.push_back(StoredImage{relativePath, std::move(type), std::move(bytes)});
    session->updatedAtUnix = nowUnix();
    return Outcome::ok(Json{{"file_name", fileName},
                            {"relative_path", relativePath},
                            {"absolute_path", (fs::path(session->projectPath) / relativePath).string()},
                            {"byte_len", static_cast<std::int64_t>(byteLen)},
                            {"content_type", session->images.back().contentType}});
}

void Backend::appendEventLocked(Session &session, const std::string &kind, Json payload)
{
    auto event = std::make_shared<SessionEvent>();
    event->sessionId = session.id;
    event->seq = session.events.empty() ? 1 : session.events.back()->seq + 1;
    if (session.execution) {
        event->executionId = session.execution->id;
    }
    event->kind = kind;
    event->payload = std::move(payload);
    event->createdAtUnix = nowUnix();
    event->wire = event->encodeWire();
    session.events.push_back(std::move(event));
    session.updatedAtUnix = session.lastActiveAtUnix = session.events.back()->createdAtUnix;
    session.activityOrder = ++mActivityCounter;
}

void Backend::emitStepLocked(Session &session, ScriptStep step)
{
    Execution &execution = *session.execution;
    switch (step.effect) {
    case ScriptStep::Effect::executionStarted:
        execution.status = "running";
        break;
    case ScriptStep::Effect::turnStarted:
        execution.turnStarted = true;
        break;
    case ScriptStep::Effect::threadStarted:
        session.threadStarted = true;
        break;
    case ScriptStep::Effect::finish:
        step.payload["elapsed_seconds"] =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - execution.startedAt).count();
        execution.status = step.payload.value("status", "completed");
        execution.dropPendingSteps();
        break;
    case ScriptStep::Effect::none:
        break;
    }
    appendEventLocked(session, step.kind, std::move(step.payload));
}

// ---- model access --------------------------------------------------------------------------------

bool Backend::modelAccessConfiguredLocked() const
{
    if (mMainChannel.source == ChannelSource::newApi) {
        return mNewApi.connected;
    }
    return mMainChannel.source == ChannelSource::manual && mMainChannel.enabled && isHttpUrl(mMainChannel.url)
        && !mMainChannel.model.empty();
}

Json Backend::mainChannelLocked() const
{
    const bool configured = modelAccessConfiguredLocked();
    std::string display = mMainChannel.model;
    if (!display.empty() && mMainChannel.source == ChannelSource::newApi) {
        display += " (NewAPI)";
    }
    return Json{{"configured", configured},
                {"codex_cli_auth_configured", false},
                {"model_access_configured", configured},
                {"enabled", mMainChannel.enabled},
                {"url", mMainChannel.url},
                {"model", mMainChannel.model},
                {"max_context_tokens", mMainChannel.maxContextTokens},
                {"request_timeout_minutes", mMainChannel.requestTimeoutMinutes},
                {"api_key_configured", !mMainChannel.apiKey.empty()},
                {"display_model", display}};
}

Outcome Backend::getMainChannel()
{
    std::lock_guard lock(mMutex);
    return Outcome::ok(mainChannelLocked());
}

Outcome Backend::saveMainChannel(const Json &body)
{
    const auto enabledIt = body.find("enabled");
    if (enabledIt == body.end() || !enabledIt->is_boolean()) {
        return badField("enabled");
    }
    const auto url = stringField(body, "url");
    const auto model = stringField(body, "model");
    const auto maxTokens = integerField(body, "max_context_tokens");
    const auto timeout = integerField(body, "request_timeout_minutes");
    const auto apiKey = stringField(body, "api_key");
    for (const auto &[present, key] : {std::pair{url.has_value(), "url"},
                                       {model.has_value(), "model"},
                                       {maxTokens.has_value(), "max_context_tokens"},
                                       {timeout.has_value(), "request_timeout_minutes"},
                                       {apiKey.has_value(), "api_key"}}) {
        if (!present) {
            return badField(key);
        }
    }
    if (*maxTokens < 1) {
        return Outcome::fail(400, "invalid_max_context_tokens", "MaxToken 必须是大于 0 的整数");
    }
    if (*timeout < 1) {
        return Outcome::fail(400, "invalid_request_timeout", "请求超时必须是大于 0 的分钟数");
    }
    const bool enabled = enabledIt->get<bool>();
    if (enabled && !isHttpUrl(trim(*url))) {
        return Outcome::fail(400, "invalid_url", "URL 必须以 http:// 或 https:// 开头");
    }
    if (enabled && trim(*model).empty()) {
        return Outcome::fail(400, "invalid_model", "Model 不能为空");
    }
    std::lock_guard lock(mMutex);
    mMainChannel.source = ChannelSource::manual;
    mMainChannel.enabled = enabled;
    mMainChannel.url = trim(*url);
    mMainChannel.model = trim(*model);
    mMainChannel.maxContextTokens = *maxTokens;
    mMainChannel.requestTimeoutMinutes = *timeout;
    if (!trim(*apiKey).empty()) {
        mMainChannel.apiKey = trim(*apiKey); // an empty key keeps the saved one
    }
    settlePendingLaunchLocked();
    return Outcome::ok(mainChannelLocked());
}

Json Backend::newApiLocked() const
{
    if (!mNewApi.connected) {
        return Json{{"connected", false},
                    {"provider_name", "NewAPI"},
                    {"base_url", ""},
                    {"openai_base_url", ""},
                    {"username", ""},
                    {"email", ""},
                    {"user_id", nullptr},
                    {"model", ""},
                    {"max_context_tokens", 0},
                    {"request_timeout_minutes", 0},
                    {"balance", nullptr},
                    {"used_quota", nullptr},
                    {"user_token_configured", false},
                    {"api_key_configured", false},
                    {"main_channel_configured", false}};
    }
    return Json{{"connected", true},
                {"provider_name", "NewAPI"},
                {"base_url", mNewApi.baseUrl},
                {"openai_base_url", mNewApi.baseUrl + "/v1"},
                {"username", mNewApi.username},
                {"email", mNewApi.email},
                {"user_id", mNewApi.userId},
                {"model", mNewApi.model},
                {"max_context_tokens", mNewApi.maxContextTokens},
                {"request_timeout_minutes", mNewApi.requestTimeoutMinutes},
                {"balance", mNewApi.balance},
                {"used_quota", mNewApi.usedQuota},
                {"user_token_configured", true},
                {"api_key_configured", true},
                {"main_channel_configured", mMainChannel.source == ChannelSource::newApi}};
}

Outcome Backend::getNewApiConnection()
{
    std::lock_guard lock(mMutex);
    return Outcome::ok(newApiLocked());
}

Outcome Backend::registerNewApi(const Json &body)
{
    const auto baseUrl = stringField(body, "base_url");
    const auto username = stringField(body, "username");
    const auto password = stringField(body, "password");
    const auto model = stringField(body, "model");
    const auto maxTokens = integerField(body, "max_context_tokens");
    const auto timeout = integerField(body, "request_timeout_minutes");
    for (const auto &[present, key] : {std::pair{baseUrl.has_value(), "base_url"},
                                       {username.has_value(), "username"},
                                       {password.has_value(), "password"},
                                       {model.has_value(), "model"},
                                       {maxTokens.has_value(), "max_context_tokens"},
                                       {timeout.has_value(), "request_timeout_minutes"}}) {
        if (!present) {
            return badField(key);
        }
    }
    for (const char *optional : {"email", "verification_code", "aff_code"}) {
        if (body.contains(optional) && !body[optional].is_string()) {
            return badField(optional);
        }
    }
    const std::string email = body.contains("email") ? trim(body["email"].get<std::string>()) : "";
    if (!isHttpUrl(trim(*baseUrl))) {
        return Outcome::fail(400, "invalid_base_url", "NewAPI 地址必须以 http:// 或 https:// 开头");
    }
    if (trim(*username).empty()) {
        return Outcome::fail(400, "invalid_username", "NewAPI 用户名不能为空");
    }
    if (password->size() < 8) {
        return Outcome::fail(400, "weak_password", "NewAPI 密码至少需要 8 个字符");
    }
    if (!email.empty() && email.find('@') == std::string::npos) {
        return Outcome::fail(400, "invalid_email", "邮箱格式不正确");
    }
    if (trim(*model).empty()) {
        return Outcome::fail(400, "invalid_model", "模型不能为空");
    }
    if (*maxTokens < 1 || *timeout < 1) {
        return Outcome::fail(400, "invalid_request", "MaxToken 和超时必须大于 0");
    }
    std::lock_guard lock(mMutex);
    const std::string base = withoutTrailingSlashes(trim(*baseUrl));
    const bool sameAccount = mNewApi.connected && mNewApi.baseUrl == base && mNewApi.username == trim(*username);
    // The password only proves the account at the gateway; it is not kept.
    mNewApi = NewApiAccount{true,
                            base,
                            trim(*username),
                            email,
                            sameAccount ? mNewApi.userId : mNextUserId++,
                            trim(*model),
                            *maxTokens,
                            *timeout,
                            sameAccount ? mNewApi.balance : 0.0,
                            sameAccount ? mNewApi.usedQuota : 0.0};
    mMainChannel = MainChannel{ChannelSource::newApi, true, base + "/v1", mNewApi.model, *maxTokens, *timeout,
                               "sk-" + randomHex(16)};
    settlePendingLaunchLocked();
    return Outcome::ok(Json{{"connection", newApiLocked()}, {"main_channel", mainChannelLocked()}});
}

std::string Backend::issuePageTokenLocked(const std::string &provider)
{
    std::string token = randomHex(16);
    mPageTokens.emplace_back(token, provider);
    while (mPageTokens.size() > maxPageTokens) {
        mPageTokens.pop_front();
    }
    return token;
}

bool Backend::pageTokenKnownLocked(const std::string &provider, const std::string &token) const
{
    return std::any_of(mPageTokens.begin(), mPageTokens.end(),
                       [&](const auto &entry) { return entry.first == token && entry.second == provider; });
}

std::string Backend::topUpPageHtmlLocked(const std::string &provider, const std::string &pageAddress) const
{
    return provider == "newapi" ? newApiTopUpPage(mNewApi.username, mNewApi.balance, pageAddress + "/pay")
                                : giteeAiRenewalPage(mGiteeAiExpiresAtUnix, pageAddress + "/renew");
}

Json Backend::frameLocked(const std::string &provider, const std::string &publicBaseUrl,
                          const std::string &startupScript)
{
    // The HTML may be shown without an address of its own, so its action address is absolute here.
    const std::string url = publicBaseUrl + "/topup/" + provider + "/" + issuePageTokenLocked(provider);
    return Json{{"html", topUpPageHtmlLocked(provider, url)}, {"url", url}, {"startup_script", startupScript}};
}

Outcome Backend::newApiRechargeFrame(const std::string &publicBaseUrl)
{
    std::lock_guard lock(mMutex);
    if (!mNewApi.connected) {
        return Outcome::fail(409, "newapi_not_connected", "NewAPI 尚未接入");
    }
    return Outcome::ok(frameLocked("newapi", publicBaseUrl, newApiStartupScript(mNewApi.username)));
}

Outcome Backend::getGiteeAiConnection(const std::string &publicBaseUrl)
{
    std::lock_guard lock(mMutex);
    const bool on = mGiteeAiConnected;
    return Outcome::ok(Json{{"connected", on},
                            {"provider_name", "GiteeAI"},
                            {"iframe_base_url", on ? publicBaseUrl + "/topup/giteeai" : ""},
                            {"openai_base_url", on ? "https://giteeai.example.com/v1" : ""},
                            {"model", on ? "devserver-gitee" : ""},
                            {"max_context_tokens", on ? 128000 : 0},
                            {"api_key_configured", on},
                            {"main_channel_configured", false}});
}

Outcome Backend::getGiteeAiSubscription()
{
    std::lock_guard lock(mMutex);
    if (!mGiteeAiConnected) {
        return Outcome::ok(Json{{"http_status", 200},
                                {"success", false},
                                {"connected", false},
                                {"user_status", ""},
                                {"purchase_status", "none"},
                                {"usage_expired_at", 0},
                                {"remaining_seconds", 0},
                                {"pay_plan_ident", ""},
                                {"balance", nullptr},
                                {"display_text", "未接入 GiteeAI"},
                                {"tone", "neutral"},
                                {"message", "GiteeAI 未接入"}});
    }
    const std::int64_t remaining = std::max<std::int64_t>(0, mGiteeAiExpiresAtUnix - nowUnix());
    const std::int64_t days = remaining / 86400;
    const std::string display = remaining == 0 ? "订阅已过期" : "订阅有效，剩余 " + std::to_string(days) + " 天";
    const std::string tone = remaining == 0 ? "error" : days < 3 ? "warning" : "success";
    return Outcome::ok(Json{{"http_status", 200},
                            {"success", true},
                            {"connected", true},
                            {"user_status", "active"},
                            {"purchase_status", remaining > 0 ? "active" : "expired"},
                            {"usage_expired_at", mGiteeAiExpiresAtUnix},
                            {"remaining_seconds", remaining},
                            {"pay_plan_ident", "devserver-monthly"},
                            {"balance", nullptr},
                            {"display_text", display},
                            {"tone", tone},
                            {"message", ""}});
}

Outcome Backend::giteeAiRechargeFrame(const std::string &publicBaseUrl)
{
    std::lock_guard lock(mMutex);
    if (!mGiteeAiConnected) {
        return Outcome::fail(409, "giteeai_not_connected", "GiteeAI 尚未接入");
    }
    return Outcome::ok(frameLocked("giteeai", publicBaseUrl, ""));
}

std::optional<std::string> Backend::topUpPage(const std::string &provider, const std::string &token)
{
    std::lock_guard lock(mMutex);
    if (!pageTokenKnownLocked(provider, token)) {
        return std::nullopt;
    }
    // Served at ".../topup/<provider>/<token>": its actions are relative to that, so they go wherever the
    // page came from, through any proxy.
    return topUpPageHtmlLocked(provider, token);
}

Outcome Backend::payNewApi(const std::string &token, double amount)
{
    std::lock_guard lock(mMutex);
    if (!pageTokenKnownLocked("newapi", token)) {
        return Outcome::fail(404, "page_expired", "页面已失效，请重新打开");
    }
    if (!std::isfinite(amount) || amount <= 0 || amount > 100000) {
        return Outcome::fail(400, "invalid_amount", "充值金额不正确");
    }
    if (!mNewApi.connected) {
        return Outcome::fail(409, "newapi_not_connected", "NewAPI 尚未接入");
    }
    mNewApi.balance += amount;
    settlePendingLaunchLocked();
    return Outcome::ok(Json{{"balance", mNewApi.balance}});
}

Outcome Backend::renewGiteeAi(const std::string &token, int days)
{
    std::lock_guard lock(mMutex);
    if (!pageTokenKnownLocked("giteeai", token)) {
        return Outcome::fail(404, "page_expired", "页面已失效，请重新打开");
    }
    if (days < 1 || days > 366) {
        return Outcome::fail(400, "invalid_days", "续期天数不正确");
    }
    if (!mGiteeAiConnected) {
        return Outcome::fail(409, "giteeai_not_connected", "GiteeAI 尚未接入");
    }
    mGiteeAiExpiresAtUnix = std::max(mGiteeAiExpiresAtUnix, nowUnix()) + std::int64_t{days} * 86400;
    return Outcome::ok(Json{{"usage_expired_at", mGiteeAiExpiresAtUnix}});
}

void Backend::settlePendingLaunchLocked()
{
    if (!mPendingLaunch) {
        return;
    }
    if (nowUnix() > mPendingLaunch->expiresAtUnix) {
        mPendingLaunch.reset();
        return;
    }
    if (!modelAccessConfiguredLocked()) {
        return;
    }
    if (mMainChannel.source == ChannelSource::newApi && !(std::isfinite(mNewApi.balance) && mNewApi.balance > 0)) {
        return;
    }
    const PendingLaunch launch = *mPendingLaunch;
    mPendingLaunch.reset();
    if (!isDirectory(launch.options.projectPath)) {
        return; // the folder went away while the launch waited; there is nothing to start
    }
    Session &session = createSessionLocked(launch.options.projectPath);
    if (!launch.options.prompt.empty()) {
        startExecutionLocked(session, launch.options.prompt, Json::array());
    }
}

// ---- streams and the agent -----------------------------------------------------------------------

bool Backend::sessionExists(const std::string &id)
{
    std::lock_guard lock(mMutex);
    return findLocked(id) != nullptr;
}

StreamSnapshot Backend::waitForEvents(const std::string &id, std::int64_t afterSeq, std::size_t maxEvents,
                                      std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mMutex);
    const auto ready = [&] {
        const Session *session = findLocked(id);
        return mShuttingDown || !session || (!session->events.empty() && session->events.back()->seq > afterSeq)
            || !session->execution || !session->execution->running();
    };
    mEventsChanged.wait_for(lock, timeout, ready);
    StreamSnapshot snapshot;
    snapshot.shuttingDown = mShuttingDown;
    const Session *session = findLocked(id);
    if (!session) {
        return snapshot;
    }
    snapshot.sessionFound = true;
    snapshot.hadExecution = session->execution.has_value();
    snapshot.executionRunning = session->execution && session->execution->running();
    snapshot.lastSeq = session->events.empty() ? 0 : session->events.back()->seq;
    auto it = std::upper_bound(session->events.begin(), session->events.end(), afterSeq,
                               [](std::int64_t seq, const SessionEventPtr &event) { return seq < event->seq; });
    for (; it != session->events.end() && snapshot.events.size() < maxEvents; ++it) {
        snapshot.events.push_back(*it);
    }
    return snapshot;
}

std::vector<SessionEventPtr> Backend::sessionEvents(const std::string &id)
{
    std::lock_guard lock(mMutex);
    const Session *session = findLocked(id);
    return session ? session->events : std::vector<SessionEventPtr>{};
}

std::map<std::string, std::vector<SessionEventPtr>> Backend::allSessionEvents()
{
    std::lock_guard lock(mMutex);
    std::map<std::string, std::vector<SessionEventPtr>> all;
    for (const auto &[id, session] : mSessions) {
        all[id] = session.events;
    }
    return all;
}

std::vector<std::string> Backend::sessionIds()
{
    std::lock_guard lock(mMutex);
    std::vector<std::string> ids;
    for (const Session *session : newestFirstLocked(mSessions.size())) {
        ids.push_back(session->id);
    }
    return ids;
}

void Backend::setAgentPaused(bool paused)
{
    {
        std::lock_guard lock(mMutex);
        mAgentPaused = paused;
    }
    mAgentWake.notify_all();
}

int Backend::advanceAgent(const std::string &id, int steps)
{
    std::lock_guard lock(mMutex);
    Session *session = findLocked(id);
    int emitted = 0;
    while (session && session->execution && emitted < steps && session->execution->hasPendingStep()) {
        emitStepLocked(*session, session->execution->takeNextStep());
        ++emitted;
    }
    mEventsChanged.notify_all();
    return emitted;
}

bool Backend::waitUntilIdle(const std::string &id, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mMutex);
    return mEventsChanged.wait_for(lock, timeout, [&] {
        const Session *session = findLocked(id);
        return session && (!session->execution || !session->execution->running());
    });
}

double Backend::newApiBalance()
{
    std::lock_guard lock(mMutex);
    return mNewApi.balance;
}

std::uint64_t InjectedFaults::total() const
{
    return skippedEvents + repeatedEvents + reorderedEvents + cutStreams + unknownEvents + restFailures;
}

void Backend::countFault(FaultKind kind)
{
    mFaultCounts[static_cast<std::size_t>(kind)].fetch_add(1);
}

InjectedFaults Backend::injectedFaults() const
{
    const auto count = [this](FaultKind kind) { return mFaultCounts[static_cast<std::size_t>(kind)].load(); };
    return InjectedFaults{count(FaultKind::skippedEvent),   count(FaultKind::repeatedEvent),
                          count(FaultKind::reorderedEvent), count(FaultKind::cutStream),
                          count(FaultKind::unknownEvent),   count(FaultKind::restFailure)};
}

std::uint64_t Backend::nextStreamKey(const std::string &id)
{
    std::lock_guard lock(mMutex);
    Session *session = findLocked(id);
    return session ? (session->number << 32) + ++session->streamsOpened : 0;
}

void Backend::agentLoop()
{
    // Steps emitted per lock hold: keeps a flood from starving the streams that read it.
    constexpr int batch = 512;
    std::unique_lock lock(mMutex);
    while (!mShuttingDown) {
        if (mAgentPaused) {
            mAgentWake.wait(lock);
            continue;
        }
        Session *next = nullptr;
        for (auto &[id, session] : mSessions) {
            if (session.execution && session.execution->hasPendingStep()
                && (!next || session.execution->nextDue < next->execution->nextDue)) {
                next = &session;
            }
        }
        if (!next) {
            mAgentWake.wait(lock);
            continue;
        }
        if (next->execution->nextDue > Clock::now()) {
            mAgentWake.wait_until(lock, next->execution->nextDue);
            continue;
        }
        Execution &execution = *next->execution;
        for (int emitted = 0; emitted < batch && execution.hasPendingStep() && execution.nextDue <= Clock::now();
             ++emitted) {
            emitStepLocked(*next, execution.takeNextStep());
            // Flood steps have no pause; a scripted step waits its own number of step delays.
            const int delaySteps = !execution.steps.empty()  ? execution.steps.front().delaySteps
                : execution.floodNext < execution.floodCount ? 0
                                                             : 1;
            execution.nextDue = Clock::now() + mOptions.stepDelay * delaySteps;
        }
        mEventsChanged.notify_all();
    }
}

} // namespace devserver
