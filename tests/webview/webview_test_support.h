#pragma once

#include "engine_test_support.h" // readable Qt texts in failure messages
#include "run_task.h"

#include <QString>
#include <QVariant>
#include <QWebEngineScript>

class QWebEnginePage;
class QWebEngineView;

namespace engine {
class WebViewController;
}

namespace webviewtest {

// The Qt WebEngine view and page behind a controller of the web-view module.
QWebEngineView *webEngineView(const engine::WebViewController &controller);
QWebEnginePage *page(const engine::WebViewController &controller);

// Runs `script` in the top-level document's `world` and waits for its value.
QVariant evaluate(QWebEnginePage *page, const QString &script, quint32 world = QWebEngineScript::MainWorld);
// Waits until the script expression `condition` holds in the top-level document.
bool waitForScript(QWebEnginePage *page, const QString &condition);
// Waits until the page has finished loading `path` of its current address.
bool waitForLoadedPath(QWebEnginePage *page, const QString &path);

// Clicks the middle of the element `selector` with the mouse, as a user would (a script's click() does
// not count as the user's gesture). False when the element is not there.
bool clickElement(QWebEngineView *view, const QString &selector);

} // namespace webviewtest
