#include "engine/webview/web_view_plugin.h"

#include "engine/engine_project.h"
#include "engine/webview/web_view_module.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// QtGui exports these for Qt's own modules; only a private header declares them.
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace engine {
namespace {

WebViewPlugin *registeredPlugin = nullptr;
MaltroveWebViewCreateFunction createFunction = nullptr;

// The engine draws through OpenGL contexts shared with one the application holds. Qt creates that context
// at start when asked before the application exists, which costs every start ~60 MB (it loads the whole
// GL driver) although most runs never open a web page: so it is created here, on the first view, before
// the engine loads, as Qt would have created it. The engine needs the object even where it cannot be
// created (no OpenGL, as on the offscreen platform): it then draws in software.
void shareGraphicsContextFromNowOn()
{
    if (qt_gl_global_share_context())
        return;
    // Lives as long as the application: the engine's contexts share with it until the end.
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
}

MaltroveWebViewCreateFunction loadModule(const QString &path)
{
    if (createFunction)
        return createFunction;
    WebViewPlugin::disableSandboxWhenRoot();
    shareGraphicsContextFromNowOn();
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
