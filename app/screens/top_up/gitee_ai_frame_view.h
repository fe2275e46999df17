#pragma once

#include "api/json.h"
#include "core/lifetime.h"

#include <QMetaObject>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace engine {
class EncodableValue;
class WebViewController;
} // namespace engine

class PageDialogCard;
class QGridLayout;
class QLabel;
class QProgressBar;
class QStackedLayout;

// A provider's page in the embedded web view. The page is opened as the view's top-level document (the
// address when there is one, else the HTML text); the bridge script passes its completion messages on,
// and each accepted message's payload goes to `onMessage`. Shows a spinner while the view is prepared,
// a thin progress bar while a page loads, and an error text in place of the view when it fails. The page's
// script dialogs show on a card over it, never in a window of their own.
class GiteeAiFrameView : public QWidget {
    Q_OBJECT

public:
    using MessageHandler = std::function<void(const Json &payload)>;

    GiteeAiFrameView(QString html, QString url, QString startupScript, MessageHandler onMessage,
                     QWidget *parent = nullptr);
    ~GiteeAiFrameView() override;

    // New inputs from the owner: another html or url loads again once the view is ready. A changed
    // startup script has no effect once the scripts are installed.
    void setContent(const QString &html, const QString &url, const QString &startupScript);

    bool viewReady() const { return mViewReady; }
    const std::optional<QString> &viewError() const { return mViewError; }
    engine::WebViewController *webView() const { return mWebView.get(); }
    QProgressBar *loadingBar() const { return mLoadingBar; }
    // What the page last asked with a script dialog, over the page.
    PageDialogCard *dialogCard() const { return mDialogCard; }

private:
    QCoro::Task<> initialize();
    void loadCurrentContent();
    void handleLoadError(std::exception_ptr error);
    void handleMessage(const engine::EncodableValue &value);
    void render();

    QString mHtml;
    QString mUrl;
    QString mStartupScript;
    MessageHandler mOnMessage;

    std::unique_ptr<engine::WebViewController> mWebView;
    std::vector<QMetaObject::Connection> mPageSubscriptions;
    bool mViewReady = false;
    std::optional<QString> mViewError;

    QStackedLayout *mPages;
    QWidget *mSpinnerPage;
    QLabel *mErrorLabel;
    QWidget *mViewPage;
    QGridLayout *mViewGrid;
    QProgressBar *mLoadingBar;
    PageDialogCard *mDialogCard;
    Lifetime mLifetime;
};
