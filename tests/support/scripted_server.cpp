#include "scripted_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

namespace testsupport {

namespace {

// Marks an answer the relay must not pass on (ScriptedResponse::loseAnswer).
constexpr std::string_view loseAnswerHeader = "X-Scripted-Lose-Answer";

std::string lowercase(std::string text)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can have.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Returns a listening socket that the caller must close and stores its port in `port`, which stays
// untouched when this throws.
int listenOnLoopback(int &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname below reads back which it was, in
    // network byte order.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Returns a connected socket owned by the caller, or -1 when nothing accepts on that port.
int connectToLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Without Nagle's algorithm, small writes leave at once instead of being merged, which keeps
    // streamed chunks apart.
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    return fd;
}

bool writeAll(int fd, const char *data, size_t size)
{
    // send may take only part of the data: if 10000 of 16384 bytes go out, the next round sends
    // the remaining 6384. MSG_NOSIGNAL turns a closed peer into a false result instead of a
    // SIGPIPE that would end the test program.
    while (size > 0) {
        const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Takes complete requests off the front of `buffer`: the head up to the blank line, then Content-Length bytes.
std::vector<RecordedRequest> takeCompleteRequests(std::string &buffer)
{
    // What is incomplete stays in `buffer` for the next call, which parses it again from the
    // start. Two requests that arrived in one read are both returned, in order.
    std::vector<RecordedRequest> complete;
    for (;;) {
        const size_t headEnd = buffer.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return complete;
        RecordedRequest request;
        size_t contentLength = 0;
        size_t lineStart = 0;
        bool firstLine = true;
        while (lineStart < headEnd) {
            // Always found: the last header line ends at headEnd itself, where the blank line's
            // first CRLF begins. lineStart then becomes headEnd + 2 and the loop ends.
            size_t lineEnd = buffer.find("\r\n", lineStart);
            const std::string line = buffer.substr(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 2;
            if (firstLine) {
                firstLine = false;
                // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the method is "GET" and
                // the target is the 6 characters from 4, "/a?x=1".
                const size_t space = line.find(' ');
                const size_t secondSpace = line.find(' ', space + 1);
                request.method = line.substr(0, space);
                request.target = line.substr(space + 1, secondSpace - space - 1);
                continue;
            }
            const size_t colon = line.find(':');
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers.emplace_back(line.substr(0, colon), value);
            if (lowercase(line.substr(0, colon)) == "content-length")
                contentLength = std::stoul(value);
        }
        // The body starts after the 4 bytes of the blank line. With a Content-Length of 5 and only
        // 3 body bytes so far, nothing is taken yet; without that header the body counts as empty.
        const size_t bodyStart = headEnd + 4;
        if (buffer.size() < bodyStart + contentLength)
            return complete;
        request.body = buffer.substr(bodyStart, contentLength);
        const size_t question = request.target.find('?');
        request.path = request.target.substr(0, question);
        request.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
        buffer.erase(0, bodyStart + contentLength);
        complete.push_back(std::move(request));
    }
}

} // namespace

std::string RecordedRequest::header(const std::string &name) const
{
    const std::string wanted = lowercase(name);
    for (const auto &[key, value] : headers) {
        if (lowercase(key) == wanted)
            return value;
    }
    return {};
}

std::vector<std::string> RecordedRequest::headerNames() const
{
    std::vector<std::string> names;
    for (const auto &[key, value] : headers)
        names.push_back(key);
    return names;
}

// Both listeners get ports chosen by the system, so several servers can run side by side.
ScriptedServer::ScriptedServer() : mServer(std::make_unique<httplib::Server>())
{
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        answer(request, response);
    };
    mServer->Get(".*", handler);
    mServer->Post(".*", handler);
    mServer->Put(".*", handler);
    mServer->Delete(".*", handler);
    // The relay keeps one upstream connection per client connection, so the server must not close
    // it after a few requests.
    mServer->set_keep_alive_max_count(100000);
    mServerPort = mServer->bind_to_any_port("127.0.0.1");
    mServerThread = std::thread([this] { mServer->listen_after_bind(); });
    // A relay thread connects upstream as soon as a client arrives, so the server has to be
    // running before the relay's port opens.
    while (!mServer->is_running())
        std::this_thread::yield();

    mListenSocket = listenOnLoopback(mRelayPort);
    mAcceptThread = std::thread([this] { acceptLoop(); });
}

void Latch::open()
{
    {
        // The lock makes the change visible to a waiter between its check and its sleep, so the
        // wake-up is not missed. A latch cannot be closed again.
        const std::lock_guard lock(mMutex);
        mOpen = true;
    }
    mOpened.notify_all();
}

bool Latch::passed() const
{
    const std::lock_guard lock(mMutex);
    return mPassed;
}

bool Latch::wait(const std::atomic<bool> &stopping)
{
    std::unique_lock lock(mMutex);
    // Nothing notifies the condition variable when `stopping` changes, so the wait wakes every 10
    // ms to look at it.
    while (!mOpen && !stopping)
        mOpened.wait_for(lock, std::chrono::milliseconds(10));
    return mOpen;
}

void Latch::markPassed()
{
    const std::lock_guard lock(mMutex);
    mPassed = true;
}

ScriptedServer::~ScriptedServer()
{
    // Set first, because latch waits, the accept loop and the relays all end by it. The shutdown
    // wakes a blocked accept; once that thread is joined, no relay thread can be added while the
    // others are joined. The server stops last, after its relay connections are closed.
    mStopping = true;
    ::shutdown(mListenSocket, SHUT_RDWR);
    mAcceptThread.join();
    ::close(mListenSocket);
    for (std::thread &thread : mRelayThreads)
        thread.join();
    mServer->stop();
    mServerThread.join();
}

QUrl ScriptedServer::baseUrl() const
{
    // The relay's port, not the server's: a request sent straight to the server would be neither
    // recorded nor cut.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(mRelayPort));
}

void ScriptedServer::respond(const std::string &method, const std::string &path, ScriptedResponse response)
{
    // Every answer of this route copies the response but shares its latch, so once opened it holds
    // back none of them.
    respondWith(method, path, [response](const RecordedRequest &) { return response; });
}

void ScriptedServer::respondWith(const std::string &method, const std::string &path, ScriptedHandler handler)
{
    const std::lock_guard lock(mMutex);
    // Replaces the whole route, so this also ends an earlier cutConnection for the same method and
    // path.
    mRoutes[{method, path}] = Route{std::move(handler), false};
}

void ScriptedServer::respondOk(const std::string &method, const std::string &path, const nlohmann::ordered_json &data)
{
    respond(method, path, ScriptedResponse{.body = okEnvelope(data)});
}

void ScriptedServer::respondError(const std::string &method, const std::string &path, int status,
                                  const std::string &code, const std::string &message)
{
    respond(method, path, ScriptedResponse{.status = status, .body = errorEnvelope(code, message)});
}

void ScriptedServer::respondOnce(const std::string &method, const std::string &path, ScriptedResponse response,
                                 int count)
{
    // The handler is copied before the new route replaces it. The lock is released first because
    // respondWith takes the same non-recursive mutex.
    ScriptedHandler before;
    {
        const std::lock_guard lock(mMutex);
        const auto route = mRoutes.find({method, path});
        if (route != mRoutes.end())
            before = route->second.handler;
    }
    auto left = std::make_shared<std::atomic<int>>(count);
    respondWith(method, path, [response, before, left](const RecordedRequest &request) {
        // With a count of 2, the counter reads 2, then 1, and both requests get `response`; the
        // third reads 0 and goes to the earlier handler. Without an earlier handler, `response`
        // keeps being given. The counter is atomic and shared because requests can arrive on
        // several connections at once.
        if (left->fetch_sub(1) > 0 || !before)
            return response;
        return before(request);
    });
}

void ScriptedServer::cutConnection(const std::string &method, const std::string &path)
{
    const std::lock_guard lock(mMutex);
    // No handler is needed: the relay drops the connection before the completed request reaches
    // the server.
    mRoutes[{method, path}] = Route{{}, true};
}

std::vector<RecordedRequest> ScriptedServer::requests() const
{
    const std::lock_guard lock(mMutex);
    return mRequests;
}

std::vector<RecordedRequest> ScriptedServer::requestsTo(const std::string &path) const
{
    std::vector<RecordedRequest> matching;
    // requests() returns a copy, so moving entries out of it leaves the record intact.
    for (RecordedRequest &request : requests()) {
        if (request.path == path)
            matching.push_back(std::move(request));
    }
    return matching;
}

void ScriptedServer::clearRequests()
{
    const std::lock_guard lock(mMutex);
    mRequests.clear();
}

int ScriptedServer::unusedPort()
{
    // The socket is closed at once, so connecting to this port is refused as long as nothing else
    // takes it.
    int port = 0;
    ::close(listenOnLoopback(port));
    return port;
}

void ScriptedServer::record(RecordedRequest request)
{
    const std::lock_guard lock(mMutex);
    mRequests.push_back(std::move(request));
}

bool ScriptedServer::shouldCut(const RecordedRequest &request) const
{
    const std::lock_guard lock(mMutex);
    const auto route = mRoutes.find({request.method, request.path});
    return route != mRoutes.end() && route->second.cut;
}

void ScriptedServer::answer(const httplib::Request &request, httplib::Response &response)
{
    // Copied out so that the handler runs without the lock: it may take its time or call back into
    // this server, for example to register another route.
    ScriptedHandler handler;
    {
        const std::lock_guard lock(mMutex);
        const auto route = mRoutes.find({request.method, request.path});
        if (route != mRoutes.end())
            handler = route->second.handler;
    }
    if (!handler) {
        response.status = 404;
        response.set_content(errorEnvelope("not_found", "no scripted route"), "application/json");
        return;
    }
    // Handlers see the request as cpp-httplib parsed it; the header order of the wire is kept only
    // in the relay's record.
    RecordedRequest seen;
    seen.method = request.method;
    seen.target = request.target;
    seen.path = request.path;
    seen.body = request.body;
    for (const auto &[name, value] : request.headers)
        seen.headers.emplace_back(name, value);
    const ScriptedResponse scripted = handler(seen);

    // A plain answer, or a streamed one with latchBeforeChunk 0, waits here. A streamed one with 2
    // starts at once, sends chunks 0 and 1, and waits in the provider below.
    const bool heldBeforeStart = scripted.latch && (!scripted.streamed || scripted.latchBeforeChunk == 0);
    // An answer whose latch the server stops before leaves without being sent.
    if (heldBeforeStart && !scripted.latch->wait(mStopping))
        return;
    std::this_thread::sleep_for(scripted.delay);
    response.status = scripted.status;
    for (const auto &[name, value] : scripted.headers)
        response.set_header(name, value);
    if (scripted.loseAnswer)
        response.set_header(std::string(loseAnswerHeader), "1");
    if (!scripted.streamed) {
        response.set_content(scripted.body, scripted.contentType);
        if (heldBeforeStart)
            scripted.latch->markPassed();
        return;
    }
    if (heldBeforeStart)
        scripted.latch->markPassed();
    // The provider runs after this function has returned, while the body is being written, so it
    // holds its own copy of the response.
    response.set_chunked_content_provider(scripted.contentType, [this, scripted](size_t, httplib::DataSink &sink) {
        for (std::size_t index = 0; index < scripted.chunks.size(); ++index) {
            // Index 0 is left out because that wait already happened before the response started.
            const bool held = scripted.latch && index == scripted.latchBeforeChunk && index > 0;
            if (held && !scripted.latch->wait(mStopping))
                return false;
            const std::string &chunk = scripted.chunks[index];
            const bool written = sink.write(chunk.data(), chunk.size());
            // Marked even when the write failed, so a test waiting for passed() also gets on when
            // the client has gone.
            if (held)
                scripted.latch->markPassed();
            if (!written)
                return false;
            std::this_thread::sleep_for(scripted.chunkDelay);
        }
        if (scripted.cutAfterChunks)
            return false; // drops the connection without the final chunk
        sink.done();
        return true;
    });
}

void ScriptedServer::acceptLoop()
{
    while (!mStopping) {
        const int client = ::accept(mListenSocket, nullptr, nullptr);
        if (client < 0)
            continue;
        const int yes = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // Only this thread adds to the list, and the destructor reads it after joining this
        // thread, so it needs no lock.
        mRelayThreads.emplace_back([this, client] { relay(client); });
    }
}

void ScriptedServer::relay(int clientSocket)
{
    // One upstream connection serves this client connection for its whole life. If it fails, the
    // loop is skipped and the client is closed.
    const int upstream = connectToLoopback(mServerPort);
    std::string pending;
    bool open = upstream >= 0;
    bool cut = false;
    char buffer[16384];
    while (open && !mStopping) {
        pollfd sockets[2] = {{clientSocket, POLLIN, 0}, {upstream, POLLIN, 0}};
        // The 50 ms limit lets an idle connection notice mStopping, so the destructor does not
        // wait for the client to hang up.
        if (::poll(sockets, 2, 50) <= 0)
            continue;
        // Any event counts, not just POLLIN: after a hang-up or error, recv returns 0 or less and
        // the loop ends.
        if (sockets[0].revents) {
            const ssize_t received = ::recv(clientSocket, buffer, sizeof buffer, 0);
            if (received <= 0)
                break;
            pending.append(buffer, static_cast<size_t>(received));
            // Recording comes before the last bytes are forwarded, so a client that has its answer
            // finds the request already in requests(). Once one request is cut, later ones from
            // the same read are still recorded, but that read is not forwarded.
            for (RecordedRequest &request : takeCompleteRequests(pending)) {
                cut = cut || shouldCut(request);
                record(std::move(request));
                if (cut)
                    open = false;
            }
            if (open)
                open = writeAll(upstream, buffer, static_cast<size_t>(received));
        }
        if (open && sockets[1].revents) {
            const ssize_t received = ::recv(upstream, buffer, sizeof buffer, 0);
            if (received <= 0)
                break;
            // The head of an answer arrives in one piece from the local server.
            if (std::string_view(buffer, static_cast<size_t>(received)).find(loseAnswerHeader) != std::string_view::npos) {
                // By now the handler has run, unlike with cutConnection, where the server never
                // gets the complete request.
                cut = true;
                break;
            }
            open = writeAll(clientSocket, buffer, static_cast<size_t>(received));
        }
    }
    if (cut) {
        // A reset, not an orderly close: the client sees the connection drop before any answer.
        const linger abortive{1, 0};
        ::setsockopt(clientSocket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    ::close(clientSocket);
    if (upstream >= 0)
        ::close(upstream);
}

ScriptedResponse redirectTo(std::string location, int status)
{
    return ScriptedResponse{
        .status = status, .contentType = "text/plain", .headers = {{"Location", std::move(location)}}};
}

std::string okEnvelope(const nlohmann::ordered_json &data)
{
    // ordered_json keeps keys in the order written, so "ok" comes first in the text.
    return nlohmann::ordered_json{{"ok", true}, {"data", data}}.dump();
}

std::string errorEnvelope(const std::string &code, const std::string &message)
{
    // For "not_found" and "no scripted route" this gives
    // {"ok":false,"error":{"code":"not_found","message":"no scripted route"}}.
    return nlohmann::ordered_json{{"ok", false}, {"error", {{"code", code}, {"message", message}}}}.dump();
}

} // namespace testsupport
