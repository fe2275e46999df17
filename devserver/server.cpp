#include "server.h"

#include "connection_socket.h"
#include "event_stream.h"
#include "public_address.h"
#include "random.h"
#include "text.h"
#include "topup_pages.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>

namespace devserver {

namespace {

constexpr const char *jsonType = "application/json; charset=utf-8";
constexpr const char *sessionPath = R"(/api/v1/sessions/([A-Za-z0-9_.~-]+))";
// Each REST fault has dice of its own.
constexpr std::uint64_t restFailStream = 0x6661696c;
constexpr std::uint64_t restDelayStream = 0x64656c61;
constexpr std::uint64_t restHoldStream = 0x686f6c64;
constexpr std::uint64_t lostAnswerStream = 0x6c6f7374;
// How often a held request looks whether its client left.
constexpr std::chrono::milliseconds holdSlice{100};
// Hang guard for stop(): a stream's last write gives up after the write timeout (5 s) anyway.
constexpr std::chrono::seconds streamEndBound{10};

// The body is moved in; set_content would copy it.
void setJsonBody(httplib::Response &res, std::string body)
{
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", jsonType);
    res.body = std::move(body);
}

void reply(httplib::Response &res, Outcome outcome)
{
    res.status = outcome.status;
    setJsonBody(res, std::move(outcome).envelope());
}

void replyError(httplib::Response &res, int status, const std::string &code, const std::string &message)
{
    reply(res, Outcome::fail(status, code, message));
}

// The request body as a JSON object; answers 400 itself otherwise.
std::optional<Json> jsonBody(const httplib::Request &req, httplib::Response &res)
{
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        replyError(res, 400, "invalid_json", "请求体不是有效的 JSON 对象");
        return std::nullopt;
    }
    return body;
}

template<typename T>
std::optional<T> numberParam(const httplib::Request &req, httplib::Response &res, const char *key, T fallback)
{
    if (!req.has_param(key)) {
        return fallback;
    }
    const auto value = parseNumber<T>(req.get_param_value(key));
    if (!value) {
        replyError(res, 400, "invalid_query", std::string("参数 ") + key + " 格式不正确");
    }
    return value;
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The path and the query, decoded, are well-formed UTF-8: they may end up in an answer's text.
bool addressIsWellFormed(const httplib::Request &req)
{
    return isWellFormedUtf8(req.path) && std::all_of(req.params.begin(), req.params.end(), [](const auto &param) {
               return isWellFormedUtf8(param.first) && isWellFormedUtf8(param.second);
           });
}

std::string whatOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// "GET /path" of a request, for a log line (bytes outside printable ASCII escaped).
std::string requestLabel(const httplib::Request &req)
{
    return printableAscii(req.method) + " " + printableAscii(req.path);
}

// One line on stderr for a failure no client caused.
void logInternalError(const std::string &where, const std::string &request, const std::string &what)
{
    std::fprintf(stderr, "maltrove-devserver: internal error %s for %s: %s\n", where.c_str(), request.c_str(),
                 printableAscii(what).c_str());
}

// The last line of defence: an answer that no failure can break (its texts are constants).
void replyInternalError(httplib::Response &res)
{
    res.status = 500;
    res.headers.erase("Content-Type");
    res.set_header("Content-Type", jsonType);
    res.body = R"({"ok":false,"error":{"code":"internal_error","message":"开发后端内部错误"}})";
}

} // namespace

Server::Server(Options options)
    : mOptions([&] {
          if (options.adminKey.empty()) {
              options.adminKey = randomUrlSafeToken(32);
          }
          return std::move(options);
      }()),
      mBackend(mOptions),
      mHttp(std::make_unique<httplib::Server>()),
      mFaults(std::make_shared<LiveFaults>(mOptions.faults))
{
    installRoutes();
}

Server::~Server()
{
    stop();
}

std::string Server::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(mPort);
}

void Server::setFaults(const FaultOptions &faults)
{
    mFaults->set(faults);
}

void Server::changeFaults(const std::function<void(FaultOptions &)> &edit)
{
    mFaults->change(edit);
}

FaultOptions Server::faults() const
{
    return mFaults->current();
}

std::string Server::publicBaseUrlOf(const httplib::Request &req) const
{
    return publicBaseUrl(RequestAddress{req.get_header_value("Host"), req.get_header_value("X-Forwarded-Proto"),
                                        req.get_header_value("X-Forwarded-Host"),
                                        req.get_header_value("X-Forwarded-Prefix")},
                         baseUrl());
}

bool Server::authorized(const std::string &authorization) const
{
    return constantTimeEquals(authorization, "Bearer " + mOptions.adminKey);
}

std::optional<Outcome> Server::injectRestFault(const httplib::Request &req)
{
    if (endsWith(req.path, "/stream")) {
        return std::nullopt; // streams have their own faults
    }
    const FaultOptions faults = this->faults();
    const std::uint64_t call = mRestCalls.fetch_add(1);
    if (faults.restHoldRate > 0 && faultDice(faults.seed, restHoldStream, call) < faults.restHoldRate) {
        mBackend.countFault(FaultKind::heldRequest);
        hold(req);
        // Read only when the server stops while the client still waits.
        return Outcome::fail(503, "server_shutdown", "开发后端正在关闭");
    }
    if (faults.restDelayRate > 0 && faultDice(faults.seed, restDelayStream, call) < faults.restDelayRate) {
        std::this_thread::sleep_for(faults.restDelay);
    }
    if (faults.restFailureRate > 0 && faultDice(faults.seed, restFailStream, call) < faults.restFailureRate) {
        mBackend.countFault(FaultKind::restFailure);
        return Outcome::fail(faults.restFailureStatus, "devserver_fault", "开发后端模拟的服务故障");
    }
    return std::nullopt;
}

void Server::hold(const httplib::Request &req)
{
    const auto connection = ConnectionSocket::find(req.local_port, req.remote_port);
    while (!mBackend.waitForShutdown(holdSlice)) {
        if (connection && connection->clientGone()) {
            return;
        }
    }
}

void Server::replyToPost(const httplib::Request &req, httplib::Response &res, Outcome outcome)
{
    const bool committed = outcome.isOk();
    reply(res, std::move(outcome));
    if (!committed) {
        return;
    }
    const FaultOptions faults = this->faults();
    const std::uint64_t post = mCommittedPosts.fetch_add(1);
    if (faults.lostAnswerRate > 0 && faultDice(faults.seed, lostAnswerStream, post) < faults.lostAnswerRate) {
        if (const auto connection = ConnectionSocket::find(req.local_port, req.remote_port)) {
            mBackend.countFault(FaultKind::lostAnswer);
            connection->reset();
        }
    }
}

void Server::startStream(const httplib::Request &req, httplib::Response &res)
{
    const std::string id = req.matches[1];
    const auto after = numberParam<std::int64_t>(req, res, "after_seq", 0);
    if (!after) {
        return;
    }
    if (!mBackend.sessionExists(id)) {
        reply(res, sessionNotFound(id));
        return;
    }
    std::shared_ptr<OpenStreams::Entry> entry = mOpenStreams.enter();
    if (!entry) {
        reply(res, Outcome::fail(503, "server_shutdown", "开发后端正在关闭"));
        return;
    }
    // While a stream writes nothing (its keep-alive comments off, or fallen silent) only its socket
    // tells whether the client is still there.
    std::function<bool()> clientGone;
    if (const auto connection = ConnectionSocket::find(req.local_port, req.remote_port)) {
        clientGone = [connection = *connection] { return connection.clientGone(); };
    }
    auto stream = std::make_shared<EventStream>(mBackend, id, std::max<std::int64_t>(0, *after), mFaults,
                                                mBackend.nextStreamKey(id), mOptions.streamKeepAlive,
                                                std::move(clientGone));
    res.set_header("Cache-Control", "no-cache");
    // The provider, and with it the entry, lives until the response has been written. It runs outside
    // the HTTP server's exception guard: a failure cuts the stream.
    res.set_chunked_content_provider("text/event-stream", [stream, entry, label = requestLabel(req)](
                                                               std::size_t, httplib::DataSink &sink) {
        const auto write = [&sink](std::string_view text) {
            // An empty write would tell the server that the body is complete.
            return text.empty() || sink.write(text.data(), text.size());
        };
        try {
            switch (stream->pump(write)) {
            case EventStream::Step::more:
                return true;
            case EventStream::Step::finished:
                sink.done();
                return true;
            case EventStream::Step::cut:
                return false;
            }
        } catch (...) {
            logInternalError("in an event stream", label, whatOf(std::current_exception()));
        }
        return false;
    });
}

void Server::installRoutes()
{
    using httplib::Request;
    using httplib::Response;
    auto &http = *mHttp;
    Backend &backend = mBackend;

    // Each stream holds a worker thread for as long as it is open; the default pool of a few
    // threads would leave new requests queued behind a handful of streams.
    http.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // What a production server does for small answers: the header and the body are written separately,
    // and with Nagle's algorithm the body would wait for the client's delayed ACK of the header (tens
    // of milliseconds per answer). Accepted connections inherit the listening socket's setting.
    http.set_tcp_nodelay(mOptions.tcpNoDelay);
    // A client reading a long history page by page keeps one connection (the library's default closes
    // it after 5 requests). Idle connections close soon, so stop() does not wait long for them.
    http.set_keep_alive_max_count(1000);
    http.set_keep_alive_timeout(2);
    http.set_payload_max_length(mOptions.maxImageBytes + 1024 * 1024);

    http.set_pre_routing_handler([this](const Request &req, Response &res) {
        if (!addressIsWellFormed(req)) {
            replyError(res, 400, "invalid_encoding", "请求地址不是有效的 UTF-8 文本");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.path.rfind("/api/", 0) != 0) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        if (!authorized(req.get_header_value("Authorization"))) {
            replyError(res, 401, "unauthorized", "管理密钥无效或缺失");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (auto injected = injectRestFault(req)) {
            reply(res, std::move(*injected));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // The error handler runs outside the HTTP server's exception guard (it also answers requests
    // that were never routed), so it guards itself.
    http.set_error_handler([](const Request &req, Response &res) {
        if (!res.body.empty()) {
            return; // our own error envelope
        }
        try {
            if (res.status == 404) {
                replyError(res, 404, "not_found", "接口不存在：" + req.path);
            } else if (res.status == 413) {
                replyError(res, 413,
                           endsWith(req.path, "/attachments/images") ? "image_too_large" : "payload_too_large",
                           "请求内容太大");
            } else {
                replyError(res, res.status, "http_" + std::to_string(res.status), "请求失败");
            }
        } catch (...) {
            logInternalError("in the error answer", requestLabel(req), whatOf(std::current_exception()));
            replyInternalError(res);
        }
    });

    http.set_exception_handler([](const Request &req, Response &res, std::exception_ptr error) {
        logInternalError("in a handler", requestLabel(req), whatOf(error));
        replyInternalError(res);
    });

    if (mOptions.verbose) {
        http.set_logger([](const Request &req, const Response &res) {
            std::fprintf(stderr, "%s %d\n", requestLabel(req).c_str(), res.status);
        });
    }

    http.Get("/api/v1/bootstrap", [&backend](const Request &, Response &res) { reply(res, backend.bootstrap()); });
    http.Get("/api/v1/sessions", [&backend](const Request &req, Response &res) {
        if (const auto limit = numberParam<int>(req, res, "limit", 20)) {
            reply(res, backend.listSessions(*limit));
        }
    });
    http.Post("/api/v1/sessions", [this, &backend](const Request &req, Response &res) {
        if (const auto body = jsonBody(req, res)) {
            replyToPost(req, res, backend.createSession(*body));
        }
    });
    http.Post("/api/v1/sessions/stop-all", [this, &backend](const Request &req, Response &res) {
        replyToPost(req, res, backend.stopAllSessions());
    });
    http.Get(sessionPath,
             [&backend](const Request &req, Response &res) { reply(res, backend.getSession(req.matches[1])); });
    http.Post(std::string(sessionPath) + "/stop", [this, &backend](const Request &req, Response &res) {
        replyToPost(req, res, backend.stopSession(req.matches[1]));
    });
    http.Get(std::string(sessionPath) + "/events", [&backend](const Request &req, Response &res) {
        const auto after = numberParam<std::int64_t>(req, res, "after_seq", 0);
        if (!after) {
            return;
        }
        const auto limit = numberParam<int>(req, res, "limit", 100);
        if (limit) {
            reply(res, backend.listEvents(req.matches[1], std::max<std::int64_t>(0, *after), *limit));
        }
    });
    http.Post(std::string(sessionPath) + "/executions", [this, &backend](const Request &req, Response &res) {
        if (const auto body = jsonBody(req, res)) {
            replyToPost(req, res, backend.createExecution(req.matches[1], *body));
        }
    });
    http.Post(std::string(sessionPath) + "/steers", [this, &backend](const Request &req, Response &res) {
        if (const auto body = jsonBody(req, res)) {
            replyToPost(req, res, backend.steerExecution(req.matches[1], *body));
        }
    });
    http.Post(std::string(sessionPath) + "/attachments/images", [this, &backend](const Request &req, Response &res) {
        replyToPost(req, res, backend.uploadImage(req.matches[1], req.get_header_value("Content-Type"), req.body));
    });
    http.Get(std::string(sessionPath) + "/stream",
             [this](const Request &req, Response &res) { startStream(req, res); });

    http.Get("/api/v1/codex-main-channel",
             [&backend](const Request &, Response &res) { reply(res, backend.getMainChannel()); });
    http.Post("/api/v1/codex-main-channel", [&backend](const Request &req, Response &res) {
        if (const auto body = jsonBody(req, res)) {
            reply(res, backend.saveMainChannel(*body));
        }
    });
    http.Get("/api/v1/newapi/connection",
             [&backend](const Request &, Response &res) { reply(res, backend.getNewApiConnection()); });
    http.Post("/api/v1/newapi/register-and-configure", [&backend](const Request &req, Response &res) {
        if (const auto body = jsonBody(req, res)) {
            reply(res, backend.registerNewApi(*body));
        }
    });
    http.Get("/api/v1/newapi/recharge-frame", [this, &backend](const Request &req, Response &res) {
        reply(res, backend.newApiRechargeFrame(publicBaseUrlOf(req)));
    });
    http.Get("/api/v1/giteeai/connection", [this, &backend](const Request &req, Response &res) {
        reply(res, backend.getGiteeAiConnection(publicBaseUrlOf(req)));
    });
    http.Get("/api/v1/giteeai/subscription",
             [&backend](const Request &, Response &res) { reply(res, backend.getGiteeAiSubscription()); });
    http.Get("/api/v1/giteeai/recharge-frame", [this, &backend](const Request &req, Response &res) {
        reply(res, backend.giteeAiRechargeFrame(publicBaseUrlOf(req)));
    });

    // Top-up pages: reached with the page token of a frame answer, not with the admin key.
    http.Get(R"(/topup/(newapi|giteeai)/([0-9a-f]{32}))", [&backend](const Request &req, Response &res) {
        const auto page = backend.topUpPage(req.matches[1], req.matches[2]);
        res.status = page ? 200 : 404;
        res.set_header("Cache-Control", "no-store");
        res.set_content(page ? *page : expiredTopUpPage(), "text/html; charset=utf-8");
    });
    http.Post(R"(/topup/newapi/([0-9a-f]{32})/pay)", [&backend](const Request &req, Response &res) {
        if (const auto amount = numberParam<double>(req, res, "amount", 10.0)) {
            res.set_header("Access-Control-Allow-Origin", "*"); // the page may be loaded as HTML text
            reply(res, backend.payNewApi(req.matches[1], *amount));
        }
    });
    http.Post(R"(/topup/giteeai/([0-9a-f]{32})/renew)", [&backend](const Request &req, Response &res) {
        if (const auto days = numberParam<int>(req, res, "days", 30)) {
            res.set_header("Access-Control-Allow-Origin", "*");
            reply(res, backend.renewGiteeAi(req.matches[1], *days));
        }
    });
}

bool Server::start(std::string *error)
{
    const int port = mOptions.port == 0 ? mHttp->bind_to_any_port("127.0.0.1")
                                        : (mHttp->bind_to_port("127.0.0.1", mOptions.port) ? mOptions.port : -1);
    if (port <= 0) {
        if (error) {
            *error = "cannot listen on 127.0.0.1:" + std::to_string(mOptions.port);
        }
        return false;
    }
    mPort = port;
    mThread = std::thread([this] { mHttp->listen_after_bind(); });
    // stop() has no effect on a server that has not entered its accept loop yet, so a stop right
    // after start would leave the listening thread running forever.
    while (!mHttp->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Server::stop()
{
    mBackend.shutdown();
    // Each open stream sees the shutdown on its next pump and sends its stream error. Stopping the
    // listener before that would end a stream between two pumps without it.
    mOpenStreams.closeAndWait(streamEndBound);
    if (mThread.joinable()) {
        mHttp->stop();
        mThread.join();
    }
}

} // namespace devserver
