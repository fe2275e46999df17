/*
 * Confines a web page by answering every request it makes of its host on the spot. The profile
 * cancels downloads and switches off risky settings, the page's constructor connects refusals for
 * permissions and similar requests and inserts the guard script, and the overrides filter
 * navigation, file choosing and dialogs. Script dialogs pass through reportDialog, which limits
 * their rate and queues the signals, while the page has its answer at once. New windows are either
 * ignored or loaded into this same page.
 */
#include "engine/webview/untrusted_web_page.h"

#include "engine/webview/page_guard_script.h"

#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QCoreApplication>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace engine {

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QWebEngineProfile *createUntrustedProfile(QObject *parent)
{
    // The default constructor makes an off-the-record profile.
    auto *profile = new QWebEngineProfile(parent);
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest *download) { download->cancel(); });

    QWebEngineSettings *settings = profile->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    // A file dropped on the view would open it as a page.
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // Without this a link to an unknown scheme is handed to the desktop, starting another program.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    return profile;
}

UntrustedWebPage::UntrustedWebPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    // The request stays pending until it is answered, so the denial is set here at once.
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl &origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    // The signal hands over a const reference, and rejecting needs a non-const object, hence the
    // copy.
    connect(this, &QWebEnginePage::certificateError, this,
            [](const QWebEngineCertificateError &error) { QWebEngineCertificateError(error).rejectCertificate(); });
    connect(this, &QWebEnginePage::newWindowRequested, this, &UntrustedWebPage::handleNewWindowRequest);

    // Inserted while the page is being constructed, so it is in the collection before a controller
    // can add scripts of its own.
    QWebEngineScript guard;
    guard.setName(QStringLiteral("maltrove-page-guard"));
    guard.setWorldId(QWebEngineScript::MainWorld);
    guard.setInjectionPoint(QWebEngineScript::DocumentCreation);
    guard.setRunsOnSubFrames(true);
    guard.setSourceCode(QString::fromUtf8(pageGuardScript));
    scripts().insert(guard);
    // reportDialog reads this clock, and its elapsed time is undefined until it has been started.
    mClock.start();
}

bool UntrustedWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (isWebAddress(url))
        return true;
    // The controller's own loads, an address it checked or an HTML text (a data: address).
    if (isMainFrame)
        return type == NavigationTypeTyped;
    // Frames may hold content of the page itself: an empty frame, inline HTML, a blob it made.
    const QString scheme = url.scheme();
    return scheme == QLatin1String("about") || scheme == QLatin1String("data") || scheme == QLatin1String("blob");
}

QStringList UntrustedWebPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    // An empty list tells the engine that nothing was chosen.
    return {};
}

void UntrustedWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &)
{
}

void UntrustedWebPage::javaScriptAlert(const QUrl &, const QString &message)
{
    reportDialog(WebViewDialogKind::alert, message);
}

// The leave question is recognised only by its text, so the string must equal Qt's own, in the
// same translation context. With any difference it would count as an ordinary confirm: reported,
// then answered with Cancel, which keeps the view on the page.
bool UntrustedWebPage::javaScriptConfirm(const QUrl &, const QString &message)
{
    // The engine asks this when the page holds a navigation with a beforeunload handler: a page may not
    // keep the view from going where it was sent.
    if (message
        == QCoreApplication::translate(
            "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved."))
        return true;
    reportDialog(WebViewDialogKind::confirm, message);
    return false;
}

bool UntrustedWebPage::javaScriptPrompt(const QUrl &, const QString &message, const QString &, QString *)
{
    reportDialog(WebViewDialogKind::prompt, message);
    // False means Cancel, so the result argument can stay unwritten.
    return false;
}

void UntrustedWebPage::reportDialog(WebViewDialogKind kind, const QString &message)
{
    if (mDialogsSuppressed)
        return;
    const qint64 now = mClock.elapsed();
    // The queue holds the times of the last three dialogs shown. With dialogs at 0, 2000 and 5000
    // ms, a fourth at 9000 is less than 10000 after the oldest and suppresses itself and all later
    // ones. At 10000 it would be shown instead, and the oldest time dropped.
    if (static_cast<int>(mDialogTimes.size()) == dialogsInARow) {
        if (now - mDialogTimes.front() < dialogRowMs) {
            mDialogsSuppressed = true;
            // Queued like the dialogs themselves, so it arrives after those already reported. The
            // flag set above is never cleared, so this is sent once per page.
            QMetaObject::invokeMethod(this, &UntrustedWebPage::dialogsSuppressed, Qt::QueuedConnection);
            return;
        }
        mDialogTimes.pop_front();
    }
    mDialogTimes.push_back(now);
    QMetaObject::invokeMethod(
        this, [this, kind, message] { Q_EMIT dialogShown(kind, message); }, Qt::QueuedConnection);
}

void UntrustedWebPage::handleNewWindowRequest(QWebEngineNewWindowRequest &request)
{
    // The request is never given a page to open in, so no window appears. Under sameWindow its
    // address replaces the current document; other schemes are ignored.
    if (mPopupWindowPolicy == WebViewPopupWindowPolicy::sameWindow && isWebAddress(request.requestedUrl()))
        load(request.requestedUrl());
}

} // namespace engine
