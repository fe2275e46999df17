// The C entry of the web-view module, loaded by WebViewPlugin on first use.

#include "engine/webview/web_view_module.h"

#include "engine/webview/qt_web_view_controller.h"

#include <exception>

extern "C" Q_DECL_EXPORT engine::WebViewController *maltrove_webview_create_controller(QWidget *parent, QString *error)
{
    try {
        return new engine::QtWebViewController(parent);
    } catch (const std::exception &failure) {
        *error = QString::fromUtf8(failure.what());
    } catch (...) {
        *error = QStringLiteral("unknown failure");
    }
    return nullptr;
}
