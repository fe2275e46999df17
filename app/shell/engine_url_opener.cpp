/*
 * Opens a URL through the engine's launcher and hands the asynchronous answer back as a coroutine
 * result. A missing launcher or a reported error becomes an exception; otherwise the caller gets
 * the launcher's own yes or no.
 */
#include "shell/engine_url_opener.h"

#include "core/callback_awaiter.h"
#include "engine/url_launcher.h"

#include <stdexcept>
#include <string>

namespace {

class EngineUrlOpener : public UrlOpener {
public:
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        // Looked up on every call, so an opener may be created before the launcher is registered.
        engine::UrlLauncher *launcher = engine::UrlLauncher::instance();
        if (!launcher)
            throw std::runtime_error("the URL launcher is not registered");
        // A local of the coroutine, so the reference the lambda captures stays valid while the
        // call is suspended.
        const std::string address = url.toString().toStdString();
        // Built apart from the co_await: g++ 12 mishandles a lambda temporary inside one.
        auto launching = awaitCallback<engine::UrlLaunchResult>(
            [launcher, &address](auto reportLaunch) { launcher->launch(address, std::move(reportLaunch)); });
        const engine::UrlLaunchResult result = co_await launching;
        if (result.error)
            throw std::runtime_error(*result.error);
        co_return result.launched;
    }
};

} // namespace

std::shared_ptr<UrlOpener> engineUrlOpener()
{
    return std::make_shared<EngineUrlOpener>();
}
