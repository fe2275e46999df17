// Requests no well-behaved client sends: the server answers each with an error envelope and keeps
// serving.
#include "devserver_fixture.h"
#include "raw_connection.h"

#include <fstream>

namespace devserver::testing {
namespace {

// The tests write raw bytes to a socket, since a client library could escape or reject such bytes
// before they are sent.
class IllFormedRequestTest : public DevserverTest {
protected:
    void SetUp() override { startServer(); }

    // The line already carries its CRLF, so a request that ends its headers here needs just one
    // more "\r\n" for the blank line.
    std::string authorized() const { return std::string("Authorization: Bearer ") + key + "\r\n"; }
    // This hides the fixture's post() of the same name; a test that wants that one must write
    // DevserverTest::post. Content-Length is the byte count of the body, so invalid UTF-8 in it is
    // framed correctly.
    std::string post(const std::string &path, const std::string &body) const
    {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authorized()
            + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};

TEST_F(IllFormedRequestTest, BadBytesAreRefusedAndTheServerKeepsServing)
{
    // The execution and attachment cases need a session that exists, so that the refusal comes
    // from their body or header and not from an unknown id.
    const std::string id = createSession();
    struct Case {
        std::string name;
        std::string request;
        int status;
        std::string code;
    };
    // Two path cases send no key and still expect 400 rather than 401, so the encoding of the
    // address is judged before the key. Bad bytes inside the key are simply a wrong key. E0 80 80
    // (overlong) and ED A0 80 (a surrogate) have the shape of three-byte sequences but are not
    // valid UTF-8, so checking lead and continuation bytes alone would let them through.
    const std::vector<Case> cases{
        {"raw byte in an unknown path", "GET /\xAB HTTP/1.1\r\n\r\n", 400, "invalid_encoding"},
        {"escaped bytes in the path", "GET /api/v1/%AB%CD HTTP/1.1\r\n" + authorized() + "\r\n", 400,
         "invalid_encoding"},
        {"raw byte in a session id", "GET /api/v1/sessions/ses_\xC3\x28 HTTP/1.1\r\n" + authorized() + "\r\n", 400,
         "invalid_encoding"},
        {"top-up page without a key", "GET /topup/newapi/\xFF\xFE HTTP/1.1\r\n\r\n", 400, "invalid_encoding"},
        {"query value", "GET /api/v1/sessions?limit=%FF HTTP/1.1\r\n" + authorized() + "\r\n", 400,
         "invalid_encoding"},
        {"query key", "GET /api/v1/bootstrap?\xE0\x80\x80=1 HTTP/1.1\r\n" + authorized() + "\r\n", 400,
         "invalid_encoding"},
        {"encoded surrogate in a query", "GET /api/v1/sessions?limit=%ED%A0%80 HTTP/1.1\r\n" + authorized() + "\r\n",
         400, "invalid_encoding"},
        {"body text", post("/api/v1/sessions", "{\"request_id\":\"\xAB\",\"project_path\":\"/tmp\"}"), 400,
         "invalid_json"},
        {"escaped lone surrogate in a body",
         post("/api/v1/sessions/" + id + "/executions", R"({"request_id":"r","prompt":"\ud800"})"), 400,
         "invalid_json"},
        {"key header", "GET /api/v1/bootstrap HTTP/1.1\r\nAuthorization: Bearer \xAB\xCD\r\n\r\n", 401,
         "unauthorized"},
        {"image type header",
         "POST /api/v1/sessions/" + id + "/attachments/images HTTP/1.1\r\n" + authorized()
             + "Content-Type: image/\xFF\r\nContent-Length: 3\r\n\r\nabc",
         415, "unsupported_image_type"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh connection for each case keeps leftovers of one bad request from affecting the
        // next.
        RawConnection connection(server().port());
        ASSERT_TRUE(connection.send(c.request));
        const auto response = connection.readResponse();
        ASSERT_TRUE(response) << "no answer";
        // Parsing without exceptions turns a body that is not JSON into a discarded value, so the
        // check fails under this case's name instead of throwing.
        expectError({response->status, Json::parse(response->body, nullptr, false)}, c.status, c.code);
        EXPECT_EQ(get("/api/v1/bootstrap").status, 200);
    }
}

TEST_F(IllFormedRequestTest, AddressHeadersWithBadBytesFallBackToTheListener)
{
    RawConnection connection(server().port());
    ASSERT_TRUE(connection.send("GET /api/v1/giteeai/connection HTTP/1.1\r\nHost: \xAB\r\nX-Forwarded-Prefix: /\xFF\r\n"
                                + authorized() + "\r\n"));
    const auto response = connection.readResponse();
    ASSERT_TRUE(response);
    ASSERT_EQ(response->status, 200) << response->body;
    // The expected address is built from the listener, so neither the bad host nor the bad prefix
    // may show up in it.
    EXPECT_EQ(Json::parse(response->body)["data"]["iframe_base_url"], server().baseUrl() + "/topup/giteeai");
}

// A file name is bytes: the scripted agent lists the project folder, and that listing must still
// become a JSON event.
TEST_F(IllFormedRequestTest, AProjectFileNamedWithBadBytesIsListedWithReplacementCharacters)
{
    const std::string project = makeProject("odd-names");
    // The temporary stream closes at the end of the statement, so the file exists before the agent
    // lists the folder.
    std::ofstream(project + "/report-\xAB.txt") << "x";
    const auto created = DevserverTest::post("/api/v1/sessions", Json{{"request_id", "odd"}, {"project_path", project}});
    const std::string id = created.body["data"]["session_id"];
    startExecution(id, "list");
    waitIdle(id);
    // The listing may be spread over several tool_output events, so their texts are joined before
    // the search.
    std::string listed;
    for (const Json &event : backendEvents(id)) {
        if (event["kind"] == "tool_output") {
            listed += event["payload"]["text"].get<std::string>();
        }
    }
    // EF BF BD is U+FFFD in UTF-8: the single byte AB becomes one replacement character and the
    // rest of the name survives.
    EXPECT_NE(listed.find("report-\xEF\xBF\xBD.txt"), std::string::npos) << listed;
    EXPECT_EQ(get("/api/v1/sessions/" + id + "/events?after_seq=0").status, 200);
}

} // namespace
} // namespace devserver::testing
