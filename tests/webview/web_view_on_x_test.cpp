// The web view on a display with OpenGL (an X server of the test's own), as operators run it. Qt WebEngine
// draws through contexts shared with one the application holds; the program creates that context only
// when the first view opens, so a start that never opens a web page never loads the GL driver. The
// offscreen platform the other web-view tests use has no OpenGL and would not show a view failing here.
#include "engine/webview/web_view_plugin.h"

#include "run_task.h"
#include "test_isolation.h"
#include "x_display.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

using testsupport::runUntil;

TEST(WebViewOnXTest, TheFirstViewSharesGraphicsContextsAndDrawsItsPage)
{
    EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr) << "shared before any view was asked for";

    engine::PluginRegistrar registrar(nullptr, nullptr);
    engine::WebViewPlugin::registerWithRegistrar(&registrar, QStringLiteral(WEBVIEW_MODULE));
    QWidget window;
    window.resize(400, 300);
    const std::unique_ptr<engine::WebViewController> controller = engine::createWebViewController(&window);
    ASSERT_NE(QOpenGLContext::globalShareContext(), nullptr);
    controller->widget()->resize(window.size());
    window.show();

    // The page says so once a frame of it has been drawn.
    std::optional<engine::EncodableValue> drawn;
    QObject::connect(controller.get(), &engine::WebViewController::webMessageReceived,
                     [&](const engine::EncodableValue &message) { drawn = message; });
    controller->loadStringContent(QStringLiteral(
        "<body style=\"background: #2a6\">page<script>requestAnimationFrame(function () {"
        " requestAnimationFrame(function () { window.chrome.webview.postMessage('drawn'); }); });</script></body>"));
    ASSERT_TRUE(runUntil([&] { return drawn.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(*drawn, engine::EncodableValue("drawn"));

    // A second view shares the same context.
    QOpenGLContext *const shared = QOpenGLContext::globalShareContext();
    QWidget secondWindow;
    const std::unique_ptr<engine::WebViewController> second = engine::createWebViewController(&secondWindow);
    EXPECT_EQ(QOpenGLContext::globalShareContext(), shared);
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    std::optional<testsupport::DisplayWithWindowManager> display;
    if (!testsupport::startDisplayForTests(display))
        return 1;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-background-networking --disable-component-update --disable-sync --no-first-run");
    testsupport::isolateTestsFromTheUser();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
