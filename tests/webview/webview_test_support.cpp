/*
 * Drives a live web page from test code by turning asynchronous answers into blocking waits. The
 * waits and the click rest on evaluate(), which runs a script and waits until its value arrives. A
 * script that does not answer in time yields an invalid QVariant, which reads as false or as an
 * empty list.
 */
#include "webview_test_support.h"

#include "engine/webview/web_view_controller.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace webviewtest {

using testsupport::runUntil;

QWebEngineView *webEngineView(const engine::WebViewController &controller)
{
    return qobject_cast<QWebEngineView *>(controller.widget());
}

QWebEnginePage *page(const engine::WebViewController &controller)
{
    return webEngineView(controller)->page();
}

QVariant evaluate(QWebEnginePage *page, const QString &script, quint32 world)
{
    // The callback shares ownership, as it may still run after the wait has given up and this
    // function has returned. The outer optional tells no answer yet from an answer that is itself
    // an invalid QVariant.
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, world, [result](const QVariant &value) { *result = value; });
    if (!runUntil([&] { return result->has_value(); }))
        return {};
    return **result;
}

bool waitForScript(QWebEnginePage *page, const QString &condition)
{
    return runUntil([&] { return evaluate(page, condition).toBool(); });
}

bool waitForLoadedPath(QWebEnginePage *page, const QString &path)
{
    return runUntil([&] {
        // Both checks are needed: right after a load starts, the previous document can still
        // report "complete".
        return page->url().path() == path
            && evaluate(page, QStringLiteral("document.readyState")).toString() == QLatin1String("complete");
    });
}

bool clickElement(QWebEngineView *view, const QString &selector)
{
    // Chromium drops input to a new document until it has been drawn: wait for two frames first.
    evaluate(view->page(),
             QStringLiteral("window.__maltroveTestFramesDrawn = 0;"
                            "requestAnimationFrame(function () { requestAnimationFrame(function () {"
                            " window.__maltroveTestFramesDrawn = 2; }); });"));
    if (!waitForScript(view->page(), QStringLiteral("window.__maltroveTestFramesDrawn === 2")))
        return false;
    // The selector travels as a JSON array literal, so any quotes in it stay intact.
    const QString selectorArray = QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact));
    const QVariant box = evaluate(view->page(),
                                  QStringLiteral(R"(
        (function () {
          var element = document.querySelector(%1[0]);
          if (!element) return null;
          var box = element.getBoundingClientRect();
          return [box.left + box.width / 2, box.top + box.height / 2];
        })())")
                                      .arg(selectorArray));
    // A missing element gives null, whose list is empty, so it ends here like a timed-out script.
    const QVariantList middle = box.toList();
    if (middle.size() != 2)
        return false;
    // Input goes to the widget that renders the page.
    QWidget *target = view->focusProxy() ? view->focusProxy() : view;
    // Viewport coordinates serve as widget coordinates: a box at left 10, top 20, 80 wide and 30
    // high is clicked at (50, 35).
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(middle[0].toInt(), middle[1].toInt()));
    return true;
}

} // namespace webviewtest
