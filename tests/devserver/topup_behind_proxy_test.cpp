// Top-up pages reached through a reverse proxy that serves the devserver under a path prefix: every
// address the client is handed must lead back through the proxy.
#include "server.h"

#include "api/maltrove_api_client.h"

#include "run_task.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QRegularExpression>
#include <QUrl>

#include <functional>
#include <thread>

namespace {

using testsupport::runTask;

// The server and the API client share this key, while open() sends requests without it.
const std::string key = "proxy-test-key";

// Serves `upstreamPort` under `prefix`, naming itself in X-Forwarded-* headers as reverse proxies do.
class PrefixingProxy {
public:
    // Routes go in before listening starts, and the constructor returns only once the server runs,
    // so a built proxy can take requests at once.
    PrefixingProxy(int upstreamPort, std::string prefix) : mUpstreamPort(upstreamPort), mPrefix(std::move(prefix))
    {
        // httplib reads the pattern as a regular expression: "/maltrove" gives "/maltrove/.*",
        // which needs the slash after the prefix. The prefix should therefore hold no characters
        // with a special meaning there.
        const std::string pattern = mPrefix + "/.*";
        mServer.Get(pattern, [this](const httplib::Request &req, httplib::Response &res) { forward(req, res); });
        mServer.Post(pattern, [this](const httplib::Request &req, httplib::Response &res) { forward(req, res); });
        // Binding happens here and not in the thread, so mPort is set before anything can call
        // baseUrl().
        mPort = mServer.bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        // Without this wait the destructor could call stop() before the loop has begun, and join()
        // would then wait for a loop nobody ends.
        while (!mServer.is_running())
            std::this_thread::yield();
    }
    ~PrefixingProxy()
    {
        // stop() makes listen_after_bind() return. The join must follow, because destroying a
        // joinable std::thread terminates the program.
        mServer.stop();
        mThread.join();
    }

    // http://127.0.0.1:PORT<prefix>/
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(mPort) + mPrefix + "/"; }

private:
    // Runs on the server's worker threads. It only reads members set before listening starts and
    // builds its own client per request, so it needs no lock.
    void forward(const httplib::Request &req, httplib::Response &res) const
    {
        // The Host the client sent carries the proxy's port, which lets the upstream name
        // addresses at the proxy and not at its own port.
        httplib::Headers headers{{"X-Forwarded-Proto", "http"},
                                 {"X-Forwarded-Host", req.get_header_value("Host")},
                                 {"X-Forwarded-Prefix", mPrefix}};
        // Copied only when present, so a request that came without a key also reaches the upstream
        // without one.
        for (const char *name : {"Authorization", "Accept"}) {
            if (req.has_header(name))
                headers.emplace(name, req.get_header_value(name));
        }
        httplib::Client upstream("127.0.0.1", mUpstreamPort);
        // The target keeps the query: "/maltrove/topup/newapi?amount=25" becomes
        // "/topup/newapi?amount=25".
        const std::string target = req.target.substr(mPrefix.size());
        const httplib::Result answer = req.method == "POST"
            ? upstream.Post(target, headers, req.body, req.get_header_value("Content-Type"))
            : upstream.Get(target, headers);
        // The result is empty when no response came, and must not be dereferenced then.
        if (!answer) {
            res.status = 502;
            return;
        }
        res.status = answer->status;
        res.set_content(answer->body, answer->get_header_value("Content-Type"));
    }

    int mUpstreamPort;
    std::string mPrefix;
    httplib::Server mServer;
    int mPort = 0;
    std::thread mThread;
};

// What a web view does with an address: GET or POST it without the admin key.
httplib::Result open(const QUrl &url, const std::string &method = "GET")
{
    httplib::Client client(url.host().toStdString(), url.port());
    // Leaves the path and query, with the proxy's prefix still in front, as the request line needs
    // them.
    const std::string target = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString();
    return method == "POST" ? client.Post(target, "", "text/plain") : client.Get(target);
}

TEST(TopUpBehindAProxy, EveryAddressLeadsBackThroughTheProxysPrefix)
{
    devserver::Options options;
    // Port 0 lets the system pick a free port, so server.port() is read only after start().
    options.port = 0;
    options.adminKey = key;
    devserver::Server server(options);
    ASSERT_TRUE(server.start());
    {
        // The inner block ends the client and the proxy before server.stop() runs.
        const PrefixingProxy proxy(server.port(), "/maltrove");
        const QString proxied = QString::fromStdString(proxy.baseUrl());
        MaltroveApiClient client(QUrl(proxied), QString::fromStdString(key));

        NewApiRegisterRequest registration;
        registration.baseUrl = QStringLiteral("https://gateway.example.com");
        registration.username = QStringLiteral("me@example.com");
        registration.password = QStringLiteral("long-enough");
        registration.model = QStringLiteral("gpt-5.5");
        registration.maxContextTokens = 300000;
        registration.requestTimeoutMinutes = 30;
        runTask(client.registerAndConfigureNewApi(registration));
        EXPECT_EQ(runTask(client.getGiteeAiConnection()).iframeBaseUrl.toStdString(),
                  proxy.baseUrl() + "topup/giteeai");

        // The provider's name doubles as the last path segment its page address must have.
        struct Case {
            const char *provider;
            std::function<QCoro::Task<GiteeAiFrameContent>()> frame;
            const char *actionQuery;
        };
        const Case cases[] = {
            {"newapi", [&] { return client.getNewApiRechargeFrame(); }, "?amount=25"},
            {"giteeai", [&] { return client.getGiteeAiRechargeFrame(); }, "?days=30"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.provider);
            const GiteeAiFrameContent frame = runTask(c.frame());
            // Only the beginning is compared, so the address may carry more after the provider,
            // such as a query.
            EXPECT_TRUE(frame.url.startsWith(proxied + QStringLiteral("topup/") + QString::fromLatin1(c.provider)))
                << frame.url.toStdString();
            const httplib::Result page = open(QUrl(frame.url));
            ASSERT_TRUE(page);
            ASSERT_EQ(page->status, 200);

            // The page's pay button posts to the action address it names, read against the page's own.
            const QRegularExpressionMatch action = QRegularExpression(QStringLiteral("var actionUrl = \"([^\"]*)\";"))
                                                       .match(QString::fromStdString(page->body));
            ASSERT_TRUE(action.hasMatch());
            // Resolving works as in a browser: "pay" would stay below /maltrove/topup/, whereas
            // "/topup/pay" would drop the prefix and fail the check that follows.
            const QUrl actionUrl =
                QUrl(frame.url).resolved(QUrl(action.captured(1) + QString::fromLatin1(c.actionQuery)));
            EXPECT_TRUE(actionUrl.toString().startsWith(proxied)) << actionUrl.toString().toStdString();
            const httplib::Result done = open(actionUrl, "POST");
            ASSERT_TRUE(done);
            EXPECT_EQ(done->status, 200) << done->body;
        }
        // Only the newapi case pays an amount, 25, so this shows that its POST took effect in the
        // backend and was not merely answered.
        EXPECT_EQ(server.backend().newApiBalance(), 25.0);
        client.close();
    }
    server.stop();
}

} // namespace
