#pragma once

#include "run_task.h"
#include "scripted_server.h"
#include "webview_test_support.h"

#include "api/json.h"
#include "engine/plugin_registrar.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace topuptest {

// The application's window (1280 × 720, shown) with the web-view plugin registered as the host registers
// it, and a server for pages and backend answers.
class TopUpFixture : public testing::Test {
protected:
    TopUpFixture();

    // Serves `html` at `path` of the server.
    void servePage(const std::string &path, const std::string &html);
    std::string address(const std::string &path) const;

    testsupport::ScriptedServer server;
    engine::PluginRegistrar registrar{nullptr, nullptr};
    QWidget window;
};

// A page whose script posts each of `messages` (JavaScript expressions) to its own window, as a provider's
// page does after a purchase.
std::string pagePosting(const std::vector<std::string> &messages);

} // namespace topuptest
