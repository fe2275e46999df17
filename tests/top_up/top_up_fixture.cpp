/*
 * Sets up what the top-up tests share: the web-view plugin is registered first, then a shown
 * window. A test gives the server a page through servePage(), often one built by pagePosting(),
 * and loads it by the full URL that address() returns.
 */
#include "top_up_fixture.h"

#include "engine/webview/web_view_plugin.h"

namespace topuptest {

TopUpFixture::TopUpFixture()
{
    engine::WebViewPlugin::registerWithRegistrar(&registrar, QStringLiteral(WEBVIEW_MODULE));
    window.resize(1280, 720);
    window.show();
}

void TopUpFixture::servePage(const std::string &path, const std::string &html)
{
    server.respond("GET", path, {200, "text/html; charset=utf-8", html});
}

std::string TopUpFixture::address(const std::string &path) const
{
    return server.baseUrl().resolved(QUrl(QString::fromStdString(path))).toString().toStdString();
}

std::string pagePosting(const std::vector<std::string> &messages)
{
    std::string script;
    // The messages go into the script unquoted, as expressions: `{a: 1}` posts an object, while a
    // string needs its own quotes. They are posted in list order.
    for (const std::string &message : messages)
        script += "window.postMessage(" + message + ", '*');\n";
    return "<!doctype html><html><body><p>provider page</p><script>\n" + script + "</script></body></html>";
}

} // namespace topuptest
