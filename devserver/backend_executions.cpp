// Executions and corrections, image uploads, and the scripted agent that drives the runs.
#include "backend.h"

#include "machine.h"
#include "random.h"
#include "seeded_history.h"
#include "text.h"

#include <algorithm>
#include <filesystem>

namespace devserver {

using Clock = std::chrono::steady_clock;

namespace {

// Caps the folder listing handed to the script, however large the project is.
constexpr std::size_t maxProjectEntries = 20;

// Uses the first line of the prompt: "Fix login\nand tests" gives "Fix login". Without a newline,
// find returns npos and substr takes the whole text. A blank first line, as in a post that carries
// just images, gets the fixed image title.
std::string titleFromPrompt(const std::string &prompt)
{
    const std::string firstLine = trim(prompt.substr(0, prompt.find('\n')));
    return firstLine.empty() ? std::string("图片输入") : shortenUtf8(firstLine, 40);
}

// The media type of a Content-Type header, without parameters, in lower case.
std::string normalizedImageType(const std::string &contentType)
{
    // Cuts at the first semicolon, then trims: "Image/PNG; q=1" becomes "image/png" after the
    // lower-casing below.
    std::string type = trim(contentType.substr(0, contentType.find(';')));
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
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

// These paths are what checkPromptBody accepts as attachments, so a prompt can refer to images
// uploaded to its own session and to no others.
std::vector<std::string> imagePaths(const Session &session)
{
    std::vector<std::string> paths;
    for (const auto &image : session.images) {
        paths.push_back(image.relativePath);
    }
    return paths;
}

Json userMessage(const std::string &prompt, const Json &attachments)
{
    Json payload{{"text", prompt}};
    // The key is left out for an empty list, so readers must treat a missing "attachments" as
    // none.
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
    // Reset first, so the caller gets an array even when the body has no attachments. After a
    // refusal it may hold the items checked so far and must not be used.
    attachments = Json::array();
    // A missing field and an explicit null both mean no attachments; any other value that isn't an
    // array is refused.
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
            // Rebuilt with just the checked path, so extra fields sent by the client don't reach
            // the recorded event.
            attachments.push_back(Json{{"relative_path", *path}});
        }
    }
    // Tested after the attachments are read, because a blank prompt is allowed when at least one
    // image comes with it.
    if (trim(*prompt).empty() && attachments.empty()) {
        return Outcome::fail(400, "empty_prompt", "输入不能为空");
    }
    return std::nullopt;
}

} // namespace

// Replaces the session's execution without looking at the old one, so the caller must make sure
// that none is running. It builds the steps, records the prompt as an event and wakes the agent,
// which emits the steps later; the constructor instead drains them through finishExecutionLocked.
Outcome Backend::startExecutionLocked(Session &session, const std::string &prompt, const Json &attachments)
{
    Execution execution;
    execution.id = "exec_" + randomHex(6);
    execution.status = "starting";
    execution.startedAt = Clock::now();
    execution.nextDue = execution.startedAt + mOptions.stepDelay;
    // Built while the local execution still owns its id, before the move into the session below.
    // The negated threadStarted tells the script whether this session still has to start its
    // thread.
    const ScriptContext context{execution.id, session.projectPath, prompt, !session.threadStarted,
                                listFolder(session.projectPath, maxProjectEntries), mOptions.agentScript};
    if (mOptions.floodEvents) {
        execution.floodCount = std::max(1, *mOptions.floodEvents); // at least the terminal step
        // A flood is due at once instead of after one step delay.
        execution.nextDue = execution.startedAt;
    } else {
        execution.steps = buildAgentScript(context);
    }
    session.execution = std::move(execution);
    ++session.executionCount;
    // Also brings a stopped session back to "ready", so a new prompt is enough to resume it.
    session.status = "ready";
    // Only the first prompt names the session; later ones, and the title set for a seeded session,
    // leave it alone.
    if (!session.title) {
        session.title = titleFromPrompt(prompt);
    }
    if (mModelAccess.configured()) {
        session.model = mModelAccess.model();
    }
    // Appended while the lock is held, so the prompt comes before every event of its run, and the
    // last_seq answered below already counts it.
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

// Ignores due times and stops once an emitted step leaves the session not running, so the script
// must contain a terminal step or the loop would not end.
void Backend::finishExecutionLocked(Session &session)
{
    while (session.running()) {
        emitStepLocked(session, session.execution->takeNextStep());
    }
}

// Fills the history round by round, each one a finished execution with a prompt event followed by
// its steps. The events are appended directly, not through emitStepLocked, so the status and the
// started flags are set by hand. After the loop the session keeps the last execution.
void Backend::seedSessionLocked(const SeedSession &seed)
{
    Session &session = createSessionLocked(seed.projectPath);
    session.title = seed.markdown ? "长会话（Markdown）" : "长会话";
    session.threadStarted = true;
    session.events.reserve(seed.events);
    for (std::size_t number = 1, left = seed.events; left > 0; ++number) {
        Execution execution;
        execution.id = "exec_" + randomHex(6);
        execution.status = "completed";
        execution.turnStarted = true;
        session.execution = std::move(execution);
        ++session.executionCount;
        SeededRun run = seededRun(number, session.execution->id, session.projectPath, left - 1, seed.markdown);
        appendEventLocked(session, "user_message", Json{{"text", run.prompt}});
        for (ScriptStep &step : run.steps) {
            appendEventLocked(session, step.kind, std::move(step.payload));
        }
        // One for the prompt plus the steps: with 100 left and a run of 30 steps, 69 remain. The
        // count is unsigned, so seededRun must keep to the left - 1 steps it was given or the
        // value would wrap.
        left -= 1 + run.steps.size();
    }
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
    // The member pointer picks the map, so executions and corrections keep separate request ids
    // and the same id may be used once in each.
    const auto &firstAnswers = post.session->*answered;
    // Looked up before the prompt is checked, so a client that repeats a post gets the first
    // result even if the run has ended since.
    if (const auto first = firstAnswers.find(*requestId); first != firstAnswers.end()) {
        return Outcome::ok(deduplicated(first->second));
    }
    if (auto refused = checkPromptBody(body, imagePaths(*post.session), post.attachments)) {
        return refused;
    }
    post.requestId = *requestId;
    // Indexing a const object needs the key to exist; checkPromptBody has just established that
    // "prompt" is there and is a string.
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
    if (session->running()) {
        return Outcome::fail(409, "execution_already_running", "当前会话已有任务在运行，请等待结束或发送更正");
    }
    // Checked again for each run because the folder can disappear after the session was created.
    if (!isDirectory(session->projectPath)) {
        return Outcome::fail(409, "project_path_missing", "项目目录已不存在：" + session->projectPath);
    }
    if (!mModelAccess.configured()) {
        return Outcome::fail(409, "model_access_not_configured", "尚未配置大模型接入，请先完成大模型接入配置");
    }
    Outcome started = startExecutionLocked(*session, post.prompt, post.attachments);
    // Only a started execution is remembered. A refused post leaves no trace, so the same
    // request_id can be sent again once the cause is gone.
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
    // The id is optional. When given, it keeps a correction meant for an earlier run from reaching
    // a newer one, and it is compared first so that the client learns of the change even if the
    // newer run has ended too.
    if (const auto expected = stringField(body, "execution_id"); expected && execution && *expected != execution->id) {
        return Outcome::fail(409, "execution_changed", "当前运行任务已经变化");
    }
    if (!execution || !execution->running()) {
        return Outcome::fail(409, "execution_not_running", "当前没有运行中的任务，这条更正没有发送");
    }
    // A stopping execution has just its interrupted step queued, and a reply inserted now would go
    // in front of it.
    if (execution->status == "stopping") {
        return Outcome::fail(409, "execution_stopping", "当前任务正在停止");
    }
    // The flag is set when the agent emits the script's turn-started step, so a correction sent
    // right after the start can be refused here and succeed a little later.
    if (!execution->turnStarted) {
        return Outcome::fail(409, "execution_turn_not_started", "当前任务还没进入可更正阶段");
    }
    Json payload = userMessage(post.prompt, post.attachments);
    // Corrections share the "user_message" kind with prompts; this flag is what tells them apart.
    payload["steer"] = true;
    appendEventLocked(*session, "user_message", std::move(payload));
    const auto reply = buildSteerReply(execution->id, ++execution->steerCount, post.prompt);
    // The reply goes in front of the remaining script: with A and B pending and a reply of r1 and
    // r2, the order becomes r1, r2, A, B.
    execution->steps.insert(execution->steps.begin(), reply.begin(), reply.end());
    // Restarts the wait, so the reply begins one step delay from now, whatever was left of the
    // previous step's pause.
    execution->nextDue = Clock::now() + mOptions.stepDelay;
    mAgentWake.notify_all();
    mEventsChanged.notify_all();
    Json data{{"session_id", session->id},
              {"execution_id", execution->id},
              {"execution_status", execution->status},
              {"last_seq", static_cast<std::int64_t>(session->events.size())},
              {"deduplicated", false}};
    // Stored as a copy before data is moved into the answer.
    session->steerRequests[post.requestId] = data;
    return Outcome::ok(std::move(data));
}

// The bytes are kept in the session's memory; the paths in the answer are composed from the
// project folder and nothing here writes a file. An unknown session is reported before a bad type,
// and an image of exactly maxImageBytes is accepted.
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
    // Numbered by upload order across all types: with two images stored, a JPEG becomes
    // image-3.jpg.
    const std::string fileName = "image-" + std::to_string(session->images.size() + 1) + "." + *extension;
    const std::string relativePath = ".maltrove/attachments/" + fileName;
    // Read before the bytes are moved into the session. The type is moved as well, which is why
    // the answer takes it from the stored image.
    const std::size_t byteLen = bytes.size();
    session->images.push_back(StoredImage{relativePath, std::move(type), std::move(bytes)});
    session->updatedAtUnix = nowUnix();
    return Outcome::ok(Json{{"file_name", fileName},
                            {"relative_path", relativePath},
                            {"absolute_path", (std::filesystem::path(session->projectPath) / relativePath).string()},
                            {"byte_len", static_cast<std::int64_t>(byteLen)},
                            {"content_type", session->images.back().contentType}});
}

// ---- the scripted agent --------------------------------------------------------------------------

void Backend::emitStepLocked(Session &session, ScriptStep step)
{
    // The session must have an execution. The state change and the event happen under one lock
    // hold, so a reader never sees one without the other.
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
        // Whole seconds, rounded down: a run of 2.9 seconds reports 2.
        step.payload["elapsed_seconds"] =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - execution.startedAt).count();
        // The terminal step chooses the final status, "completed" if it names none. It has to be
        // read before the payload is moved into the event below.
        execution.status = step.payload.value("status", "completed");
        // Nothing may follow the terminal event, so whatever is still queued is discarded.
        execution.dropPendingSteps();
        break;
    case ScriptStep::Effect::none:
        break;
    }
    appendEventLocked(session, step.kind, std::move(step.payload));
}

void Backend::setAgentPaused(bool paused)
{
    {
        std::lock_guard lock(mMutex);
        mAgentPaused = paused;
    }
    mAgentWake.notify_all();
}

// Doesn't look at the paused flag, so a test can pause the agent and step a session by hand. It
// returns the number emitted, which is below `steps` when the script runs out and 0 for an unknown
// id.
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

// Each round picks the pending step with the earliest due time over all sessions and either emits
// it or sleeps until then. The waits release mMutex and sessions may change meanwhile, so after
// each one the loop starts over and keeps no earlier choice. This also makes spurious wake-ups
// harmless.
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
            // With nothing pending there is no time to wait for, so code that queues steps must
            // notify mAgentWake.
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
            // The pause belongs to the step that comes next: with a step delay of 200 ms and a
            // next step asking for 3, it is due in 600 ms.
            execution.nextDue = Clock::now() + mOptions.stepDelay * delaySteps;
        }
        mEventsChanged.notify_all();
    }
}

} // namespace devserver
