#include "engine/webview/web_view_plugin.h"

#include "engine/engine_project.h"
#include "engine/webview/web_view_module.h"

#include <QCoreApplication>
#include <QLibrary>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace engine {
namespace {

WebViewPlugin *registeredPlugin = nullptr;
MaltroveWebViewCreateFunction createFunction = nullptr;

MaltroveWebViewCreateFunction loadModule(const QString &path)
{
    if (createFunction)
        return createFunction;
    WebViewPlugin::disableSandboxWhenRoot();
    // Never unloaded: the engine's threads and Qt's metadata of its types outlive any one view.
    QLibrary module(path);
    if (!module.load())
        throw WebViewError(QStringLiteral("module_not_loaded"), module.errorString());
    createFunction = reinterpret_cast<MaltroveWebViewCreateFunction>(module.resolve(MALTROVE_WEBVIEW_CREATE_NAME));
    if (!createFunction) {
        throw WebViewError(QStringLiteral("module_not_loaded"),
                           QStringLiteral("%1 has no entry %2").arg(path, QLatin1String(MALTROVE_WEBVIEW_CREATE_NAME)));
    }
    return createFunction;
}

} // namespace

WebViewPlugin::WebViewPlugin(QString modulePath) : mModulePath(std::move(modulePath))
{
}

WebViewPlugin::~WebViewPlugin()
{
    if (registeredPlugin == this)
        registeredPlugin = nullptr;
}

void WebViewPlugin::prepareApplication()
{
    // The engine draws through OpenGL contexts shared with the application's; this must be set before
    // the application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void WebViewPlugin::disableSandboxWhenRoot()
{
#ifdef Q_OS_UNIX
    if (geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    std::fputs("Maltrove: running as root, so the embedded web view runs without Chromium's sandbox.\n", stderr);
#endif
}

void WebViewPlugin::registerWithRegistrar(PluginRegistrar *registrar, QString modulePath)
{
    if (modulePath.isEmpty())
        modulePath = EngineProject::resolve(QLatin1String(kModuleFileName));
    auto plugin = std::make_unique<WebViewPlugin>(std::move(modulePath));
    registeredPlugin = plugin.get();
    registrar->addPlugin(std::move(plugin));
}

WebViewPlugin *WebViewPlugin::instance()
{
    return registeredPlugin;
}

std::unique_ptr<WebViewController> WebViewPlugin::createController(QWidget *parent)
{
    const MaltroveWebViewCreateFunction create = loadModule(mModulePath);
    QString error;
    std::unique_ptr<WebViewController> controller(create(parent, &error));
    if (!controller)
        throw WebViewError(QStringLiteral("view_not_created"), error);
    return controller;
}

std::unique_ptr<WebViewController> createWebViewController(QWidget *parent)
{
    WebViewPlugin *plugin = WebViewPlugin::instance();
    if (!plugin)
        throw WebViewError(QStringLiteral("no_plugin"), QStringLiteral("the web-view plugin is not registered"));
    return plugin->createController(parent);
}

} // namespace engine
