// How the server treats the connections themselves: small answers leave at once and a connection
// serves a long run of requests.
#include "connection_socket.h"
#include "devserver_fixture.h"
#include "raw_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace devserver::testing {
namespace {

// Without a Connection: close header an HTTP/1.1 connection stays open, so its socket can still be
// inspected after the answer.
std::string bootstrapRequest()
{
    return std::string("GET /api/v1/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer ")
        + DevserverTest::key + "\r\n\r\n";
}

TEST_F(DevserverTest, AcceptedConnectionsSendSmallAnswersWithoutNagleUnlessAsked)
{
    for (const bool noDelay : {true, false}) {
        SCOPED_TRACE(noDelay ? "default" : "--no-tcp-nodelay");
        Options options = defaultOptions();
        options.tcpNoDelay = noDelay;
        startServer(options);
        RawConnection connection(server().port());
        ASSERT_TRUE(connection.send(bootstrapRequest()));
        // Once an answer has come back, the server has surely accepted the connection, so the
        // lookup below has a socket to find.
        ASSERT_TRUE(connection.readResponse());
        // The server runs in this process, so its end of the connection is one of our sockets.
        const auto accepted = ConnectionSocket::find(server().port(), connection.localPort());
        ASSERT_TRUE(accepted);
        // Starts at -1, a value that getsockopt must overwrite.
        int value = -1;
        socklen_t length = sizeof value;
        ASSERT_EQ(getsockopt(accepted->descriptor(), IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
        // Any nonzero value means the option is on, so it is compared as a truth value and not
        // with 1.
        EXPECT_EQ(value != 0, noDelay);
    }
}

TEST_F(DevserverTest, OneConnectionServesAPageByPageReadWithWholeAnswers)
{
    startServer();
    const std::string id = sessionWithFinishedRun();
    RawConnection connection(server().port());
    for (int page = 0; page < 200; ++page) {
        // after_seq cycles through 0 to 4 with a limit of 1, so the 200 requests keep reading
        // small pages from the start of the run.
        ASSERT_TRUE(connection.send("GET /api/v1/sessions/" + id + "/events?after_seq=" + std::to_string(page % 5)
                                    + "&limit=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key
                                    + "\r\n\r\n"))
            << "page " << page;
        const auto response = connection.readResponse();
        ASSERT_TRUE(response) << "the connection ended after " << page << " answers";
        EXPECT_EQ(response->status, 200);
        // A stated length lets the client tell where one answer ends and the next begins on the
        // shared connection.
        EXPECT_NE(response->head.find("Content-Length: "), std::string::npos) << response->head;
        EXPECT_EQ(response->head.find("Connection: close"), std::string::npos) << "page " << page;
    }
}

} // namespace
} // namespace devserver::testing
