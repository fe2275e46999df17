/*
 * Sets up a visible window filled by one controller and appends its messages and loading states,
 * in arrival order, to vectors the tests read; a page has to be served before it is opened.
 */
#include "web_view_fixture.h"

#include "engine/webview/web_view_plugin.h"

#include <QVBoxLayout>
#include <QWebEnginePage>

namespace webviewtest {

WebViewFixture::WebViewFixture()
{
    engine::WebViewPlugin::disableSandboxWhenRoot();
    controller = std::make_unique<engine::QtWebViewController>(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller->widget());
    window.resize(800, 600);
    window.show();
    QObject::connect(controller.get(), &engine::WebViewController::webMessageReceived, &window,
                     [this](const engine::EncodableValue &message) { messages.push_back(message); });
    QObject::connect(controller.get(), &engine::WebViewController::loadingStateChanged, &window,
                     [this](engine::WebViewLoadingState state) { loadingStates.push_back(state); });
}

void WebViewFixture::servePage(const std::string &path, const std::string &html)
{
    server.respond("GET", path, {200, "text/html; charset=utf-8", html});
}

QString WebViewFixture::address(const std::string &path) const
{
    return server.baseUrl().resolved(QUrl(QString::fromStdString(path))).toString();
}

void WebViewFixture::openPage(const std::string &path)
{
    controller->loadUrl(address(path));
    // The URL's path alone is compared, so `path` needs its leading slash and no query: "/a?b=1"
    // loads with path "/a" and never matches. A failure here leaves only this function, not the
    // calling test.
    ASSERT_TRUE(waitForLoadedPath(page(), QString::fromStdString(path)));
}

} // namespace webviewtest
