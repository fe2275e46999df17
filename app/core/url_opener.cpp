/*
 * Turns the URL launcher's callback into a coroutine result. openUrl looks up the launcher on each
 * call, suspends in LaunchAwaiter until the callback has stored its result, then returns whether
 * the URL was launched or throws.
 */
#include "core/url_opener.h"

#include "engine/url_launcher.h"

#include <coroutine>
#include <stdexcept>
#include <string>

namespace {

// Suspends until the launcher's callback (always on a later event-loop turn) reports the result.
class LaunchAwaiter {
public:
    LaunchAwaiter(engine::UrlLauncher *launcher, std::string url) : mLauncher(launcher), mUrl(std::move(url)) { }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        mLauncher->launch(mUrl, [this, waiting](engine::UrlLaunchResult result) {
            // Stored before resuming, because resume() runs straight on into await_resume. Nothing
            // may touch the awaiter after that call, since the coroutine may already have
            // destroyed it.
            mResult = std::move(result);
            waiting.resume();
        });
    }
    engine::UrlLaunchResult await_resume() { return std::move(mResult); }

private:
    engine::UrlLauncher *mLauncher;
    std::string mUrl;
    engine::UrlLaunchResult mResult;
};

class EngineUrlOpener : public UrlOpener {
public:
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        engine::UrlLauncher *launcher = engine::UrlLauncher::instance();
        if (!launcher)
            throw std::runtime_error("the URL launcher is not registered");
        const engine::UrlLaunchResult result = co_await LaunchAwaiter(launcher, url.toString().toStdString());
        // A reported error becomes an exception, so a false return means the launcher did not
        // launch the URL yet gave no error.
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
