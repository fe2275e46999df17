/*
 * Prepares an embedded web view in a coroutine, loads the provider's page into it and hands
 * accepted page messages to the owner. The constructor builds three stacked pages (spinner, error,
 * view) and starts initialize(), which creates the controller, connects its signals, installs the
 * scripts and then loads the content. State changes end in render(), which picks the visible page
 * from mViewError and mViewReady. The scripts must be installed before the first load, and the
 * coroutine checks its token after each wait because the widget may be gone by then.
 */
#include "screens/top_up/gitee_ai_frame_view.h"

#include "core/detached_task.h"
#include "engine/webview/web_view_controller.h"
#include "engine/webview/web_view_plugin.h"
#include "screens/progress_ring.h"
#include "screens/top_up/frame_bridge_script.h"
#include "screens/top_up/frame_message.h"
#include "screens/top_up/page_dialog_card.h"
#include "theme/maltrove_style.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// The text form of a failure, for the messages shown in place of the view.
QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const engine::WebViewError &error) {
        return error.toString();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// What the platform plugin reported: its message, or its code when it has none.
QString initializationFailureDetail(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const engine::WebViewError &error) {
        return error.message.isEmpty() ? error.code : error.message;
    } catch (...) {
    }
    // Failures of other types get their text here; an exception_ptr can be rethrown more than
    // once, so the same one is passed on.
    return failureText(failure);
}

} // namespace

GiteeAiFrameView::GiteeAiFrameView(QString html, QString url, QString startupScript, MessageHandler onMessage,
                                   QWidget *parent)
    : QWidget(parent),
      mHtml(std::move(html)),
      mUrl(std::move(url)),
      mStartupScript(std::move(startupScript)),
      mOnMessage(std::move(onMessage))
{
    mPages = new QStackedLayout(this);

    mSpinnerPage = new QWidget(this);
    auto *spinnerLayout = new QVBoxLayout(mSpinnerPage);
    spinnerLayout->addWidget(new ProgressRing(40, mSpinnerPage), 0, Qt::AlignCenter);
    mPages->addWidget(mSpinnerPage);

    mErrorLabel = new QLabel(this);
    mErrorLabel->setAlignment(Qt::AlignCenter);
    mErrorLabel->setWordWrap(true);
    mErrorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mErrorLabel->setContentsMargins(16, 16, 16, 16);
    setTextColorRole(mErrorLabel, TextColorRole::error);
    mPages->addWidget(mErrorLabel);

    // The web view goes into this page's grid once it exists; the bar lies over its top edge.
    mViewPage = new QWidget(this);
    mViewGrid = new QGridLayout(mViewPage);
    mViewGrid->setContentsMargins(0, 0, 0, 0);
    mLoadingBar = new QProgressBar(mViewPage);
    // A range of 0 to 0 makes the bar indeterminate: it shows activity without a percentage.
    mLoadingBar->setRange(0, 0);
    mLoadingBar->setTextVisible(false);
    mLoadingBar->setFixedHeight(4);
    // The bar, the dialog card and later the web view share grid cell (0, 0), so they overlap and
    // their stacking order decides what is seen.
    mViewGrid->addWidget(mLoadingBar, 0, 0, Qt::AlignTop);
    mDialogCard = new PageDialogCard(mViewPage);
    mViewGrid->addWidget(mDialogCard, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
    mPages->addWidget(mViewPage);

    render();
    // Started last, because the coroutine uses the view page, the grid and the card built above.
    startDetached(initialize());
}

GiteeAiFrameView::~GiteeAiFrameView()
{
    // Releasing the view can still report a load; nothing of it may reach this half-destroyed widget.
    for (const QMetaObject::Connection &subscription : mPageSubscriptions)
        disconnect(subscription);
    // Released after the disconnects and while the child widgets still exist; QWidget's destructor
    // deletes those later.
    mWebView.reset();
}

void GiteeAiFrameView::setContent(const QString &html, const QString &url, const QString &startupScript)
{
    // The startup script is left out of the comparison, so a call that changes nothing else does
    // not reload the page and lose what the operator has entered there.
    const bool contentChanged = html != mHtml || url != mUrl;
    mHtml = html;
    mUrl = url;
    mStartupScript = startupScript;
    // Before the view is ready the new strings are only stored. An address set while the spinner
    // shows is picked up by the load at the end of initialize().
    if (!mViewReady || !contentChanged)
        return;
    try {
        loadCurrentContent();
    } catch (...) {
        handleLoadError(std::current_exception());
    }
}

QCoro::Task<> GiteeAiFrameView::initialize()
{
    // Taken before the first wait and held by the coroutine itself, so it can still be asked once
    // the widget and its members are gone.
    const AliveToken alive = mLifetime.token();
    try {
        // The first view of the process loads the web engine, which takes a moment: the spinner gets its
        // frame first.
        co_await QCoro::sleepFor(0ms);
        if (!alive)
            co_return;
        mWebView = engine::createWebViewController(mViewPage);
        // Each connection is kept so that the destructor can cut it before the controller is
        // released, including the two whose receiver is the card.
        mPageSubscriptions.push_back(connect(mWebView.get(), &engine::WebViewController::webMessageReceived, this,
                                             &GiteeAiFrameView::handleMessage));
        mPageSubscriptions.push_back(
            connect(mWebView.get(), &engine::WebViewController::loadingStateChanged, this, &GiteeAiFrameView::render));
        mPageSubscriptions.push_back(connect(mWebView.get(), &engine::WebViewController::pageDialogShown, mDialogCard,
                                             &PageDialogCard::showDialog));
        mPageSubscriptions.push_back(connect(mWebView.get(), &engine::WebViewController::pageDialogsSuppressed,
                                             mDialogCard, &PageDialogCard::showSuppressed));
        // A page's new window (a payment step, say) opens in this view rather than nowhere.
        mWebView->setPopupWindowPolicy(engine::WebViewPopupWindowPolicy::sameWindow);
        // The backend's script runs after the bridge, so it finds the bridge in place.
        mWebView->addScriptToExecuteOnDocumentCreated(QString::fromUtf8(frameBridgeScript));
        // Trimmed so that a script of nothing but white space counts as none and is not installed.
        const QString startupScript = mStartupScript.trimmed();
        if (!startupScript.isEmpty())
            mWebView->addScriptToExecuteOnDocumentCreated(startupScript);
    } catch (...) {
        if (alive) {
            mViewError =
                QStringLiteral("GiteeAI 内嵌窗口初始化失败：") + initializationFailureDetail(std::current_exception());
            render();
        }
        // Leaving here keeps mViewReady false, so a later setContent() only stores its strings and
        // does not load into a view that failed to initialize.
        co_return;
    }
    mViewGrid->addWidget(mWebView->widget(), 0, 0);
    // The web view joined the shared cell after the bar and the card and would cover them. The
    // card is raised last, so it also lies over the bar.
    mLoadingBar->raise();
    mDialogCard->raise();
    // Set only once the controller exists and its widget is in the grid, since render() and
    // setContent() use mWebView without a null check when this is true.
    mViewReady = true;
    render();
    // The first load waits for the frame in which the view became ready.
    co_await QCoro::sleepFor(0ms);
    if (!alive)
        co_return;
    try {
        loadCurrentContent();
    } catch (...) {
        handleLoadError(std::current_exception());
    }
}

void GiteeAiFrameView::loadCurrentContent()
{
    // An address of only white space counts as missing, and the HTML text is loaded instead.
    const QString url = mUrl.trimmed();
    if (!url.isEmpty())
        mWebView->loadUrl(url);
    else
        mWebView->loadStringContent(mHtml);
}

void GiteeAiFrameView::handleLoadError(std::exception_ptr error)
{
    mViewError = QStringLiteral("GiteeAI embedded window load failed: ") + failureText(error);
    render();
}

// Passes on only the inner object of a message that carries the bridge's source mark. For example,
// a marked message with the payload {"action": "x"} gives the handler {"action": "x"}, while one
// whose payload is a string, or whose source differs, is dropped silently.
void GiteeAiFrameView::handleMessage(const engine::EncodableValue &value)
{
    const std::optional<Json> message = normalizeFrameMessage(value);
    if (!message)
        return;
    const auto source = message->find("source");
    // The order of the tests matters: the iterator must be valid before it is read, and
    // get<std::string>() throws on a value that is not a string.
    if (source == message->end() || !source->is_string() || source->get<std::string>() != frameMessageSource)
        return;
    const auto payload = message->find("payload");
    if (payload == message->end() || !payload->is_object())
        return;
    mOnMessage(*payload);
}

void GiteeAiFrameView::render()
{
    // An error comes before readiness, so a failed load replaces the page even though the view
    // itself is ready.
    if (mViewError) {
        mErrorLabel->setText(*mViewError);
        mPages->setCurrentWidget(mErrorLabel);
    } else if (!mViewReady) {
        mPages->setCurrentWidget(mSpinnerPage);
    } else {
        mLoadingBar->setVisible(mWebView->loadingState() == engine::WebViewLoadingState::loading);
        mPages->setCurrentWidget(mViewPage);
    }
}
