#include "engine/webview/host_bridge.h"

#include "engine/webview/web_view_controller.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace engine {
namespace {

// The page's world: the value travels as its JSON text (one JSON cannot carry throws, as JSON.stringify does).
const char *const pageShim = R"JS((function () {
  if (window.chrome && window.chrome.webview) return;
  var target = document;
  var webview = Object.freeze({
    postMessage: function (value) {
      var text = JSON.stringify(value);
      target.dispatchEvent(new CustomEvent('maltrove-host-message', {detail: text === undefined ? 'null' : text}));
    }
  });
  var chrome = window.chrome || (window.chrome = {});
  Object.defineProperty(chrome, 'webview', {value: webview, enumerable: true});
})();)JS";

// The isolated world, after qwebchannel.js: parses each text the shim sends and posts it over the channel,
// holding the messages sent before the channel is up. Texts over 1 MiB are dropped unread.
const char *const isolatedRelay = R"JS(
(function () {
  var endpoint = null, waiting = [];
  function relay(value) { if (endpoint) endpoint.postMessage(value); else waiting.push(value); }
  document.addEventListener('maltrove-host-message', function (event) {
    var text = event.detail;
    if (typeof text !== 'string' || text.length > 1048576) return;
    var value;
    try { value = JSON.parse(text); } catch (e) { return; }
    relay(value);
  });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    endpoint = channel.objects.host;
    waiting.splice(0).forEach(relay);
  });
})();)JS";

QWebEngineScript documentCreationScript(const QString &name, quint32 world, const QString &source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setWorldId(world);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // Only the top-level document talks to the application; framed documents reach it through it.
    script.setRunsOnSubFrames(false);
    script.setSourceCode(source);
    return script;
}

// Part of Qt WebChannel's own resources.
QString webChannelLibrary()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        throw WebViewError(QStringLiteral("bridge_not_installed"), QStringLiteral("qwebchannel.js is missing"));
    return QString::fromUtf8(file.readAll());
}

} // namespace

HostBridgeEndpoint::HostBridgeEndpoint(std::function<void(const QJsonValue &)> onMessage, QObject *parent)
    : QObject(parent),
      mOnMessage(std::move(onMessage))
{
}

void HostBridgeEndpoint::postMessage(const QJsonValue &message)
{
    mOnMessage(message);
}

void installHostBridge(QWebEnginePage *page, std::function<void(const QJsonValue &)> onMessage)
{
    auto *channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("host"), new HostBridgeEndpoint(std::move(onMessage), channel));
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);

    page->scripts().insert(documentCreationScript(QStringLiteral("maltrove-host-relay"),
                                                  QWebEngineScript::ApplicationWorld,
                                                  webChannelLibrary() + QLatin1String(isolatedRelay)));
    page->scripts().insert(documentCreationScript(QStringLiteral("maltrove-host-shim"), QWebEngineScript::MainWorld,
                                                  QLatin1String(pageShim)));
}

} // namespace engine
