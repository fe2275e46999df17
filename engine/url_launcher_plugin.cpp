/*
 * Answers launch calls by checking the address and passing it to an opener. The constructor hooks
 * the handler to the channel, and the registrar then owns the plugin, which keeps the handler's
 * target alive. A call it cannot interpret gets an error or "not implemented", while a refused
 * address gets a plain false.
 */
#include "engine/url_launcher_plugin.h"

#include "engine/url_launcher.h"

#include <QDesktopServices>

namespace engine {
namespace {

bool isLaunchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Text without a scheme, such as docs/page, counts as relative and is refused.
    return url.isValid() && !url.isRelative()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

} // namespace

bool DesktopUrlOpener::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

UrlLauncherPlugin::UrlLauncherPlugin(BinaryMessenger *messenger, std::unique_ptr<UrlOpener> opener)
    : mChannel(messenger, kUrlLauncherChannel),
      mOpener(std::move(opener))
{
    mChannel.setMethodCallHandler(
        [this](const MethodCall &call, MethodResult result) { handleMethodCall(call, std::move(result)); });
}

void UrlLauncherPlugin::registerWithRegistrar(PluginRegistrar *registrar, std::unique_ptr<UrlOpener> opener)
{
    if (!opener)
        opener = std::make_unique<DesktopUrlOpener>();
    registrar->addPlugin(std::make_unique<UrlLauncherPlugin>(registrar->messenger(), std::move(opener)));
}

void UrlLauncherPlugin::handleMethodCall(const MethodCall &call, MethodResult result)
{
    if (call.method != kUrlLauncherLaunchMethod) {
        result.notImplemented();
        return;
    }
    const std::string *text = call.arguments.textEntry("url");
    if (!text) {
        result.error("argument_error", "launch expects a map with the text entry \"url\"");
        return;
    }
    // StrictMode leaves a malformed address invalid, so it is answered false rather than with an
    // error.
    const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    // The check stands first because && then keeps a refused address from the opener.
    result.success(isLaunchable(url) && mOpener->openUrl(url));
}

} // namespace engine
