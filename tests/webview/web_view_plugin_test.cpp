// The web-view plugin loads Qt WebEngine on first use only: neither the program's libraries nor the
// application library bring it in. This executable links the host's code but not the engine.
#include "engine/webview/web_view_plugin.h"

#include <QFile>
#include <QLibrary>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

bool webEngineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// Runs first in this file: once a module is loaded it serves the rest of the process.
TEST(WebViewPluginTest, ReportsAMissingPluginOrModuleAsWebViewErrors)
{
    QWidget parent;
    try {
        engine::createWebViewController(&parent);
        FAIL() << "created a view without a plugin";
    } catch (const engine::WebViewError &error) {
        EXPECT_EQ(error.code, u"no_plugin");
    }

    engine::PluginRegistrar registrar(nullptr, nullptr);
    engine::WebViewPlugin::registerWithRegistrar(&registrar, QStringLiteral("/nonexistent/libmaltrove_webview.so"));
    try {
        engine::createWebViewController(&parent);
        FAIL() << "created a view without its module";
    } catch (const engine::WebViewError &error) {
        EXPECT_EQ(error.code, u"module_not_loaded");
        EXPECT_TRUE(error.message.contains(u"/nonexistent/libmaltrove_webview.so")) << error.what();
    }
    EXPECT_FALSE(webEngineMapped());
}

TEST(WebViewPluginTest, TheWebEngineLoadsWithTheFirstViewNotWithTheProgramOrTheApplication)
{
    EXPECT_FALSE(webEngineMapped());
    QLibrary application(QStringLiteral(APP_LIBRARY));
    ASSERT_TRUE(application.load()) << application.errorString().toStdString();
    EXPECT_FALSE(webEngineMapped());

    engine::PluginRegistrar registrar(nullptr, nullptr);
    engine::WebViewPlugin::registerWithRegistrar(&registrar, QStringLiteral(WEBVIEW_MODULE));
    QWidget parent;
    const std::unique_ptr<engine::WebViewController> controller = engine::createWebViewController(&parent);
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->widget()->parentWidget(), &parent);
    EXPECT_TRUE(webEngineMapped());
}

} // namespace
