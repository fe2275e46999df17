/*
 * Exercises the launch path from both ends of one in-process messenger: raw method calls to the
 * registered plugin, and UrlLauncher calls as a client makes them. The fixture owns the messenger,
 * the registrars and the list of opened URLs; registerPlugin gives the plugin a fake opener that
 * writes to that list and answers as told, so no real browser is needed. Replies come later than
 * the calls, so call and launch run tasks until one is in and then hand it back as a plain value.
 */
#include "engine/url_launcher.h"
#include "engine/url_launcher_plugin.h"

#include "engine_test_support.h"
#include "run_task.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

class FakeOpener : public UrlOpener {
public:
    // The list is borrowed: the plugin takes ownership of the opener, while the fixture keeps the
    // list to look at afterwards.
    FakeOpener(bool answer, std::vector<QUrl> *opened) : mAnswer(answer), mOpened(opened) { }
    bool openUrl(const QUrl &url) override
    {
        mOpened->push_back(url);
        return mAnswer;
    }

private:
    bool mAnswer;
    std::vector<QUrl> *mOpened;
};

class UrlLauncherTest : public ::testing::Test {
protected:
    void registerPlugin(bool openerAnswer)
    {
        PluginRegistrar *registrar =
            registrars.emplace_back(std::make_unique<PluginRegistrar>(&messenger, nullptr)).get();
        UrlLauncherPlugin::registerWithRegistrar(registrar, std::make_unique<FakeOpener>(openerAnswer, &opened));
    }

    // Uses EXPECT because ASSERT can't leave a function that returns a value; a reply that didn't
    // come is noted as a failure and replaced by a default one.
    MethodReply call(const std::string &method, EncodableValue arguments)
    {
        MethodChannel channel(&messenger, kUrlLauncherChannel);
        std::optional<MethodReply> reply;
        channel.invokeMethod(method, std::move(arguments), [&](const MethodReply &received) { reply = received; });
        EXPECT_TRUE(testsupport::runUntil([&] { return reply.has_value(); }));
        return reply.value_or(MethodReply{});
    }

    UrlLaunchResult launch(const std::string &url)
    {
        UrlLauncher launcher(&messenger);
        std::optional<UrlLaunchResult> result;
        launcher.launch(url, [&](UrlLaunchResult received) { result = received; });
        // The answer must not come from inside launch itself, so a caller's callback always runs
        // after launch has returned.
        EXPECT_FALSE(result.has_value());
        EXPECT_TRUE(testsupport::runUntil([&] { return result.has_value(); }));
        return result.value_or(UrlLaunchResult{});
    }

    // Declared before the registrars, which are built with its address, so it is destroyed after
    // them.
    BinaryMessenger messenger;
    std::vector<std::unique_ptr<PluginRegistrar>> registrars;
    std::vector<QUrl> opened;
};

TEST_F(UrlLauncherTest, LaunchAnswersWhatTheOpenerSaid)
{
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        // The old registrar goes before the new one is made, so the second round can't be answered
        // by the first round's opener.
        registrars.clear();
        opened.clear();
        registerPlugin(answer);
        // An opener that says no still gives a success reply, carrying false; it is not an error.
        EXPECT_EQ(call("launch", EncodableMap{{"url", "https://maltrove.dev/docs?a=1#top"}}),
                  MethodReply::success(answer));
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://maltrove.dev/docs?a=1#top")));
    }
}

TEST_F(UrlLauncherTest, BadArgumentsAndOtherMethods)
{
    registerPlugin(true);
    // In order: no arguments, bare text, no entries, the wrong key, a url that isn't text, and a
    // list in place of a map.
    const EncodableValue badArguments[] = {
        EncodableValue(),
        "https://maltrove.dev/",
        EncodableMap{},
        EncodableMap{{"address", "https://maltrove.dev/"}},
        EncodableMap{{"url", 42}},
        EncodableList{"https://maltrove.dev/"},
    };
    for (const EncodableValue &arguments : badArguments) {
        const MethodReply reply = call("launch", arguments);
        EXPECT_TRUE(reply.isError());
        EXPECT_EQ(reply.errorCode, "argument_error");
    }
    // Method names are case-sensitive, even when the arguments are good.
    EXPECT_TRUE(call("Launch", EncodableMap{{"url", "https://maltrove.dev/"}}).isNotImplemented());
    EXPECT_TRUE(opened.empty());
}

TEST_F(UrlLauncherTest, OnlyWebAndMailAddressesReachTheDesktop)
{
    // This opener would say yes to anything, so each false below has to come from the plugin's own
    // check of the address.
    registerPlugin(true);
    const char *refused[] = {"file:///etc/passwd",
                             "/usr/bin/xterm",
                             "relative/page",
                             "javascript:alert(1)",
                             "ssh://host",
                             "http://exa mple.com/",
                             ""};
    for (const char *url : refused)
        EXPECT_EQ(call("launch", EncodableMap{{"url", url}}), MethodReply::success(false)) << url;
    EXPECT_TRUE(opened.empty());

    // An upper-case scheme counts as the same scheme.
    EXPECT_EQ(call("launch", EncodableMap{{"url", "HTTP://maltrove.dev"}}), MethodReply::success(true));
    EXPECT_EQ(call("launch", EncodableMap{{"url", "mailto:ops@maltrove.dev"}}), MethodReply::success(true));
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(UrlLauncherTest, ClientReportsLaunchedNotLaunchedOrTheError)
{
    EXPECT_EQ(launch("https://maltrove.dev/").error,
              std::optional<std::string>("no URL launcher is registered on maltrove/url_launcher"));

    registerPlugin(false);
    UrlLaunchResult result = launch("https://maltrove.dev/");
    EXPECT_FALSE(result.launched);
    EXPECT_FALSE(result.error.has_value());

    registrars.clear();
    registerPlugin(true);
    result = launch("https://maltrove.dev/");
    EXPECT_TRUE(result.launched);
    EXPECT_FALSE(result.error.has_value());

    // An error reply carries its message, or its code when the message is empty.
    MethodChannel failing(&messenger, kUrlLauncherChannel);
    // Takes over the channel from the plugin registered above, so the client now gets these error
    // replies; the address picks which one.
    failing.setMethodCallHandler([](const MethodCall &call, MethodResult reply) {
        const std::string url = *call.arguments.textEntry("url");
        reply.error("launch_failed", url == "empty-message" ? "" : "no browser");
    });
    EXPECT_EQ(launch("https://maltrove.dev/").error, std::optional<std::string>("no browser"));
    EXPECT_EQ(launch("empty-message").error, std::optional<std::string>("launch_failed"));
}

TEST(UrlLauncherRegistrationTest, RegistrationNeedsAMessenger)
{
    EXPECT_THROW(UrlLauncher::registerWith(nullptr), std::invalid_argument);
    BinaryMessenger messenger;
    UrlLauncher::registerWith(&messenger);
    EXPECT_NE(UrlLauncher::instance(), nullptr);
}

} // namespace
