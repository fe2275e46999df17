#pragma once

#include "scripted_server.h"
#include "webview_test_support.h"

#include "engine/webview/qt_web_view_controller.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace webviewtest {

// A shown controller of the web-view module, recording what it reports, and a server for its pages.
class WebViewFixture : public testing::Test {
protected:
    WebViewFixture();

    // Serves `html` at `path` of the server.
    void servePage(const std::string &path, const std::string &html);
    QString address(const std::string &path) const;
    // Opens `path` and waits until it has loaded.
    void openPage(const std::string &path);

    QWebEnginePage *page() const { return webviewtest::page(*controller); }
    QWebEngineView *view() const { return webEngineView(*controller); }

    testsupport::ScriptedServer server;
    QWidget window;
    std::unique_ptr<engine::QtWebViewController> controller;
    std::vector<engine::EncodableValue> messages;
    std::vector<engine::WebViewLoadingState> loadingStates;
};

} // namespace webviewtest
