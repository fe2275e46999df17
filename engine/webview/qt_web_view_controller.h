#pragma once

#include "engine/webview/web_view_controller.h"

#include <QPointer>

#include <memory>

class QWebEngineProfile;
class QWebEngineView;

namespace engine {

class UntrustedWebPage;

// The web view over Qt WebEngine: an untrusted page in a profile of its own, with the host bridge.
class QtWebViewController final : public WebViewController {
    Q_OBJECT

public:
    // Throws WebViewError when the host bridge cannot be installed.
    explicit QtWebViewController(QWidget *parent);
    ~QtWebViewController() override;

    QWidget *widget() const override;
    void setPopupWindowPolicy(WebViewPopupWindowPolicy policy) override;
    void addScriptToExecuteOnDocumentCreated(const QString &script) override;
    void loadUrl(const QString &url) override;
    void loadStringContent(const QString &html) override;
    WebViewLoadingState loadingState() const override { return mLoadingState; }

private:
    void setLoadingState(WebViewLoadingState state);

    // Declared in the order of creation; the page must go before its profile.
    std::unique_ptr<QWebEngineProfile> mProfile;
    std::unique_ptr<UntrustedWebPage> mPage;
    // The parent may delete the view with itself first.
    QPointer<QWebEngineView> mView;
    WebViewLoadingState mLoadingState = WebViewLoadingState::none;
    int mScriptCount = 0;
};

} // namespace engine
