#pragma once

#include <QJsonValue>
#include <QObject>

#include <functional>

class QWebEnginePage;

namespace engine {

// The object published to the host bridge's channel; its one method takes the value a page posted.
class HostBridgeEndpoint : public QObject {
    Q_OBJECT

public:
    HostBridgeEndpoint(std::function<void(const QJsonValue &)> onMessage, QObject *parent);

    Q_INVOKABLE void postMessage(const QJsonValue &message);

private:
    std::function<void(const QJsonValue &)> mOnMessage;
};

// Gives the page's top-level documents window.chrome.webview.postMessage(value); each value reaches
// `onMessage` decoded from JSON, in the order posted. Call before the page's first load; the channel and
// its endpoint belong to the page. Throws WebViewError when Qt WebChannel's script is missing.
//
// The page's world only gets a small shim that hands the value's JSON text, as a DOM event, to a script
// in an isolated world. That script alone holds the Qt WebChannel, so the page can reach neither the
// channel's transport nor anything behind it but the one method.
void installHostBridge(QWebEnginePage *page, std::function<void(const QJsonValue &)> onMessage);

} // namespace engine
