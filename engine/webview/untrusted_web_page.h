#pragma once

#include "engine/webview/web_view_controller.h"

#include <QElapsedTimer>
#include <QWebEnginePage>

#include <deque>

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
// chooser and full-screen request refused, and never accepts a certificate that fails verification. It
// cannot write the clipboard, and its script dialogs never block: see WebViewController::pageDialogShown.
class UntrustedWebPage : public QWebEnginePage {
    Q_OBJECT

public:
    explicit UntrustedWebPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    void setPopupWindowPolicy(WebViewPopupWindowPolicy policy) { mPopupWindowPolicy = policy; }

    // A page may show this many dialogs within this time; one more and its later dialogs are dropped.
    static constexpr int dialogsInARow = 3;
    static constexpr qint64 dialogRowMs = 10000;

Q_SIGNALS:
    // Reported on a later turn of the event loop, never from inside the page's call.
    void dialogShown(engine::WebViewDialogKind kind, const QString &message);
    void dialogsSuppressed();

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    // A page's console output is the page's: none of it goes to the program's output.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;
    // Answered at once: the page's script is never held waiting on the operator, and nothing modal (with
    // its nested event loop) ever opens for it.
    void javaScriptAlert(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &message) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &message, const QString &defaultValue,
                          QString *result) override;

private:
    void handleNewWindowRequest(QWebEngineNewWindowRequest &request);
    void reportDialog(WebViewDialogKind kind, const QString &message);

    WebViewPopupWindowPolicy mPopupWindowPolicy = WebViewPopupWindowPolicy::deny;
    QElapsedTimer mClock;
    // When the last dialogs shown were asked for, oldest first; at most `dialogsInARow`.
    std::deque<qint64> mDialogTimes;
    bool mDialogsSuppressed = false;
};

} // namespace engine
