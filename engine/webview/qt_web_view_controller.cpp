/*
 * Binds an untrusted page, its in-memory profile and a view into one controller. The constructor
 * wires everything up: messages from the host bridge and the page's load and dialog signals are
 * passed on as the controller's own signals. Addresses and HTML texts are checked here before the
 * page gets them, and a refused one throws WebViewError with the current document left in place.
 */
#include "engine/webview/qt_web_view_controller.h"

#include "engine/webview/encodable_json.h"
#include "engine/webview/host_bridge.h"
#include "engine/webview/untrusted_web_page.h"

#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace engine {
namespace {

// An HTML text loads as a data: address, and Chromium refuses addresses longer than this.
constexpr qsizetype maximumAddressLength = 2 * 1024 * 1024;
const QByteArray htmlAddressPrefix = QByteArrayLiteral("data:text/html;charset=UTF-8,");

} // namespace

QtWebViewController::QtWebViewController(QWidget *parent)
    : mProfile(createUntrustedProfile()),
      mPage(std::make_unique<UntrustedWebPage>(mProfile.get()))
{
    // Comes before the view is made: if this throws, the destructor does not run, and a view
    // already created would stay behind in the parent.
    installHostBridge(mPage.get(),
                      [this](const QJsonValue &message) { Q_EMIT webMessageReceived(toEncodableValue(message)); });
    connect(mPage.get(), &QWebEnginePage::loadStarted, this, [this] { setLoadingState(WebViewLoadingState::loading); });
    // The success flag of loadFinished is dropped, so a failed load also ends as
    // navigationCompleted.
    connect(mPage.get(), &QWebEnginePage::loadFinished, this,
            [this] { setLoadingState(WebViewLoadingState::navigationCompleted); });
    connect(mPage.get(), &UntrustedWebPage::dialogShown, this, &WebViewController::pageDialogShown);
    connect(mPage.get(), &UntrustedWebPage::dialogsSuppressed, this, &WebViewController::pageDialogsSuppressed);

    mView = new QWebEngineView(parent);
    mView->setPage(mPage.get());
}

QtWebViewController::~QtWebViewController()
{
    // The view goes before the page it shows; the pointer is null if the parent deleted it
    // already.
    delete mView.data();
}

QWidget *QtWebViewController::widget() const
{
    return mView.data();
}

void QtWebViewController::setPopupWindowPolicy(WebViewPopupWindowPolicy policy)
{
    mPage->setPopupWindowPolicy(policy);
}

void QtWebViewController::addScriptToExecuteOnDocumentCreated(const QString &script)
{
    QWebEngineScript documentScript;
    // The counter keeps names distinct: the first script ends in 1, the next in 2.
    documentScript.setName(QStringLiteral("maltrove-document-script-%1").arg(++mScriptCount));
    documentScript.setWorldId(QWebEngineScript::MainWorld);
    documentScript.setInjectionPoint(QWebEngineScript::DocumentCreation);
    documentScript.setRunsOnSubFrames(true);
    documentScript.setSourceCode(script);
    mPage->scripts().insert(documentScript);
}

void QtWebViewController::loadUrl(const QString &url)
{
    const QUrl address(url, QUrl::StrictMode);
    if (!isWebAddress(address)) {
        throw WebViewError(QStringLiteral("invalid_url"),
                           QStringLiteral("not an absolute http or https address: %1").arg(url));
    }
    mPage->load(address);
}

void QtWebViewController::loadStringContent(const QString &html)
{
    // Percent-encoding can triple each UTF-8 byte: "<p>é" takes 3 + 1 + 3 + 6 = 13 bytes, 42 with
    // the prefix.
    const qsizetype addressLength = htmlAddressPrefix.size() + html.toUtf8().toPercentEncoding().size();
    if (addressLength > maximumAddressLength) {
        throw WebViewError(QStringLiteral("content_too_large"),
                           QStringLiteral("the HTML text takes %1 bytes as an address; at most %2 can load")
                               .arg(addressLength)
                               .arg(maximumAddressLength));
    }
    mPage->setHtml(html);
}

void QtWebViewController::setLoadingState(WebViewLoadingState state)
{
    if (state == mLoadingState)
        return;
    // Stored before the signal, so a slot that reads loadingState() sees the new value.
    mLoadingState = state;
    Q_EMIT loadingStateChanged(state);
}

} // namespace engine
