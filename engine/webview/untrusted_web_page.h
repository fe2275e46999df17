#pragma once

#include "engine/webview/web_view_controller.h"

#include <QWebEnginePage>

class QWebEngineNewWindowRequest;
class QWebEngineProfile;

namespace engine {

// An absolute http or https address with a host: the only kind a page may open.
bool isWebAddress(const QUrl &url);

// A profile for untrusted pages: kept in memory only (nothing of a page outlives the view), no
// downloads, no clipboard, no local files.
QWebEngineProfile *createUntrustedProfile(QObject *parent = nullptr);

// A page that may show remote content and nothing else of the machine: it follows only http and https
// addresses (so no local file and no other program is opened), gets every permission request, file
// chooser and full-screen request refused, and never accepts a certificate that fails verification.
class UntrustedWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit UntrustedWebPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    void setPopupWindowPolicy(WebViewPopupWindowPolicy policy) { mPopupWindowPolicy = policy; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    // A page's console output is the page's: none of it goes to the program's output.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;

private:
    void handleNewWindowRequest(QWebEngineNewWindowRequest &request);

    WebViewPopupWindowPolicy mPopupWindowPolicy = WebViewPopupWindowPolicy::deny;
};

} // namespace engine
