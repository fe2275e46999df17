#pragma once

#include "engine/encodable_value.h"

#include <QObject>
#include <QString>

#include <stdexcept>

class QWidget;

namespace engine {

enum class WebViewLoadingState { none, loading, navigationCompleted };

// What a page's request for a new window (window.open, a link with a target) does.
enum class WebViewPopupWindowPolicy {
    deny, // nothing opens
    sameWindow, // the address opens in the same view, replacing the page
};

// What a page asked with one of the script dialogs: alert(), confirm() or prompt().
enum class WebViewDialogKind { alert, confirm, prompt };

// A failure reported by the web view: a short machine-readable code and a message for people.
class WebViewError : public std::runtime_error {
public:
    WebViewError(QString code, QString message);

    // "WebViewError(<code>): <message>"
    QString toString() const;

    const QString code;
    const QString message;
};

// One embedded browser view showing remote pages, which it treats as untrusted: they reach the
// application only by posting messages, never local files, device permissions, downloads or other
// programs. Every call and signal happens on the UI thread.
class WebViewController : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The view to place in a layout; it belongs to the controller and goes with it.
    virtual QWidget *widget() const = 0;

    virtual void setPopupWindowPolicy(WebViewPopupWindowPolicy policy) = 0;

    // Runs `script` in the page's own world when each later document is created, in the top-level
    // document and in framed ones, before the document's own scripts. Scripts run in the order added.
    virtual void addScriptToExecuteOnDocumentCreated(const QString &script) = 0;

    // Opens an absolute http or https address; throws WebViewError for any other.
    virtual void loadUrl(const QString &url) = 0;
    // Shows `html` as the document; throws WebViewError when it is too large to load.
    virtual void loadStringContent(const QString &html) = 0;

    virtual WebViewLoadingState loadingState() const = 0;

Q_SIGNALS:
    void loadingStateChanged(engine::WebViewLoadingState state);
    // A page asked the operator something with a script dialog. The page never waits for an answer: it
    // went on at once, as after "OK" for an alert and "Cancel" for the others, so no page can hold the
    // program in a dialog. Shown at most a few times in a row; then `pageDialogsSuppressed` comes once
    // and the page's later dialogs are dropped.
    void pageDialogShown(engine::WebViewDialogKind kind, const QString &message);
    void pageDialogsSuppressed();
    // A value the top-level document posted with window.chrome.webview.postMessage, decoded from its
    // JSON form (integral numbers as integers).
    void webMessageReceived(const engine::EncodableValue &message);
};

} // namespace engine
