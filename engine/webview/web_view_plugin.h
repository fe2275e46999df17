#pragma once

#include "engine/plugin_registrar.h"
#include "engine/webview/web_view_controller.h"

#include <QString>

#include <memory>

class QWidget;

namespace engine {

// The host's web-view plugin. Registering it loads nothing: Qt WebEngine (a whole Chromium) lives in a
// module of its own that is loaded the first time the application asks for a view, so start-up never
// pays for it. Once loaded it stays for the rest of the process, as Chromium cannot be unloaded.
class WebViewPlugin : public Plugin {
public:
    static constexpr const char *kPluginName = "WebViewPlugin";
    // Looked up beside the executable unless registered with another path.
    static constexpr const char *kModuleFileName = "libmaltrove_webview.so";

    explicit WebViewPlugin(QString modulePath);
    ~WebViewPlugin() override;

    // Chromium refuses to start its sandbox for the root user: only then the engine runs without it,
    // which is said once on stderr. Done on the first use of the engine, before it loads.
    static void disableSandboxWhenRoot();

    // Registers the process-wide plugin; an empty `modulePath` means the module beside the executable.
    static void registerWithRegistrar(PluginRegistrar *registrar, QString modulePath = QString());
    // The registered plugin, or null.
    static WebViewPlugin *instance();

    const QString &modulePath() const { return mModulePath; }

    // A new view, a child of `parent`. Loads the engine on first use; throws WebViewError when it cannot.
    std::unique_ptr<WebViewController> createController(QWidget *parent);

private:
    QString mModulePath;
};

// A view of the registered plugin; throws WebViewError when no plugin is registered or it cannot create one.
std::unique_ptr<WebViewController> createWebViewController(QWidget *parent);

} // namespace engine
