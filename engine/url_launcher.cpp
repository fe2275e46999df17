/*
 * Sends an address over a method channel and folds the three kinds of reply into one result.
 * Registration installs a single process-wide launcher. The reply lambda holds the caller's
 * callback but not the launcher, so it does not depend on the launcher's lifetime.
 */
#include "engine/url_launcher.h"

#include <stdexcept>

namespace engine {
namespace {

std::unique_ptr<UrlLauncher> &installedLauncher()
{
    static std::unique_ptr<UrlLauncher> launcher;
    return launcher;
}

UrlLaunchResult toLaunchResult(const MethodReply &reply)
{
    switch (reply.kind) {
    case MethodReply::Kind::success:
        // A reply of false is an answer, not an error: launched is false and error stays unset. A
        // success carrying anything but a bool becomes an error.
        if (const bool *launched = reply.value.getIf<bool>())
            return {*launched, std::nullopt};
        return {false, "unexpected reply from the URL launcher"};
    case MethodReply::Kind::error:
        return {false, reply.errorMessage.empty() ? reply.errorCode : reply.errorMessage};
    case MethodReply::Kind::notImplemented:
        break;
    }
    return {false, std::string("no URL launcher is registered on ") + kUrlLauncherChannel};
}

} // namespace

UrlLauncher::UrlLauncher(BinaryMessenger *messenger) : mChannel(messenger, kUrlLauncherChannel)
{
}

void UrlLauncher::launch(const std::string &url, std::function<void(UrlLaunchResult)> done)
{
    mChannel.invokeMethod(kUrlLauncherLaunchMethod, EncodableMap{{"url", url}},
                          [done = std::move(done)](const MethodReply &reply) {
                              if (done)
                                  done(toLaunchResult(reply));
                          });
}

void UrlLauncher::registerWith(BinaryMessenger *messenger)
{
    if (!messenger)
        throw std::invalid_argument("no messenger to register the URL launcher on");
    // A second registration destroys the earlier launcher, so a pointer from instance() must not
    // be kept across it.
    installedLauncher() = std::make_unique<UrlLauncher>(messenger);
}

UrlLauncher *UrlLauncher::instance()
{
    return installedLauncher().get();
}

} // namespace engine
