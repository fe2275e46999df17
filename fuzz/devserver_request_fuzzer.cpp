// The development backend's request handling: any bytes a local process sends to it. One server runs for the
// whole session, with one session that has a finished run; each input goes to it on a connection of its own,
// which is then half-closed and read to its end. No request may reach the internal-error answer (a handler
// or the error page failing), and every answer must be an HTTP response.
//
// Session identifiers are random, so "ses_fuzz" in an input stands for that session's: the handlers behind
// the session lookup are reached too.
#include "fuzz_check.h"

#include "options.h"
#include "server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

// The key the corpus and the dictionary carry, so that inputs get past the key check.
constexpr const char *adminKey = "fuzz-key";
constexpr std::string_view sessionPlaceholder = "ses_fuzz";
// A request held open longer than this is taken as hanging (streams excepted, see below).
constexpr auto answerDeadline = std::chrono::seconds(10);

devserver::Server &server()
{
    static devserver::Server *const started = [] {
        std::signal(SIGPIPE, SIG_IGN);
        devserver::Options options;
        options.port = 0;
        options.adminKey = adminKey;
        options.stepDelay = std::chrono::milliseconds(1);
        // An empty folder of its own for the session's project, removed when the run ends.
        static char project[] = "/tmp/maltrove-fuzz-project-XXXXXX";
        fuzzCheck(::mkdtemp(project) != nullptr, "a project folder");
        std::atexit([] { ::rmdir(project); });
        options.demoSessionPaths = {project};
        auto *server = new devserver::Server(options); // lives as long as the fuzzing process
        std::string error;
        fuzzCheck(server->start(&error), "the server starts");
        return server;
    }();
    return *started;
}

int connectTo(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    fuzzCheck(socket >= 0, "a socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fuzzCheck(::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0,
              "the server accepts connections");
    return socket;
}

// Writes what the server takes; it may close the connection before the whole input is sent.
void sendAll(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// What the server sends until it closes the connection. An event stream stays open by design: once its
// head has come, the request was handled.
std::string readAnswers(int socket)
{
    std::string answers;
    const auto deadline = std::chrono::steady_clock::now() + answerDeadline;
    char buffer[16384];
    while (answers.find("text/event-stream") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{socket, POLLIN, 0};
        fuzzCheck(left.count() > 0 && ::poll(&readable, 1, static_cast<int>(left.count())) > 0,
                  "the server answers or closes the connection in time");
        const ssize_t received = ::recv(socket, buffer, sizeof buffer, 0);
        if (received <= 0)
            break;
        answers.append(buffer, static_cast<std::size_t>(received));
    }
    return answers;
}

std::string withSessionId(std::string request)
{
    static const std::string sessionId = server().backend().sessionIds().front();
    for (std::size_t at = request.find(sessionPlaceholder); at != std::string::npos;
         at = request.find(sessionPlaceholder, at + sessionId.size()))
        request.replace(at, sessionPlaceholder.size(), sessionId);
    return request;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const int socket = connectTo(server().port());
    sendAll(socket, withSessionId(std::string(reinterpret_cast<const char *>(data), size)));
    ::shutdown(socket, SHUT_WR);
    const std::string answers = readAnswers(socket);
    ::close(socket);

    fuzzCheck(answers.empty() || answers.starts_with("HTTP/1.1 "), "an answer is an HTTP response");
    // The constant body of the last-resort answer; an echoed path would have its quotes escaped.
    fuzzCheck(answers.find(R"({"ok":false,"error":{"code":"internal_error")") == std::string::npos,
              "no request makes the server fail inside");
    return 0;
}
