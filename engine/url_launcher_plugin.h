#pragma once

#include "engine/method_channel.h"
#include "engine/plugin_registrar.h"

#include <QUrl>

#include <memory>

namespace engine {

// The platform call behind the URL launcher, so tests can substitute it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};

// Opens addresses with the desktop's default handler.
class DesktopUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl &url) override;
};

// The host's side of the URL launcher: answers "launch" with {"url": text} on "maltrove/url_launcher".
// Only absolute http, https and mailto addresses are handed to the desktop; anything else (a local file,
// a custom scheme that would start another program) is answered false without opening it.
class UrlLauncherPlugin : public Plugin {
public:
    static constexpr const char *kPluginName = "UrlLauncherPlugin";

    UrlLauncherPlugin(BinaryMessenger *messenger, std::unique_ptr<UrlOpener> opener);

    // `opener` defaults to the desktop's.
    static void registerWithRegistrar(PluginRegistrar *registrar, std::unique_ptr<UrlOpener> opener = nullptr);

    void handleMethodCall(const MethodCall &call, MethodResult result);

private:
    MethodChannel mChannel;
    std::unique_ptr<UrlOpener> mOpener;
};

} // namespace engine
