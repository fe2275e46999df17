// Remote pages are untrusted: no local files, no other programs, no permissions, no downloads, no
// certificates that fail verification.
#include "https_page_server.h"
#include "web_view_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {

using testsupport::runFor;
using testsupport::runUntil;
using webviewtest::clickElement;
using webviewtest::evaluate;
using webviewtest::waitForLoadedPath;
using webviewtest::waitForScript;

using UntrustedPageTest = webviewtest::WebViewFixture;

// Stands in for the desktop's handler of a scheme, to see whether the view handed an address out.
class DesktopHandlerRecorder : public QObject {
    Q_OBJECT

public:
    // Registers itself by the slot's name, "open", which Qt looks up at run time. Renaming the
    // slot would still compile but would record nothing.
    explicit DesktopHandlerRecorder(const QStringList &schemes) : mSchemes(schemes)
    {
        for (const QString &scheme : mSchemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // The handlers are global to the process. Left in place they would point at a destroyed object
    // and affect later tests.
    ~DesktopHandlerRecorder() override
    {
        for (const QString &scheme : mSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened << url; }

private:
    QStringList mSchemes;
};

// Clicks links to seven addresses that aren't http or https. For each, the page must stay the same
// document, the view's address must not change, and the desktop must not be asked to open
// anything.
TEST_F(UntrustedPageTest, FollowsNothingButHttpAndHttps)
{
    // Takes over these schemes before the first click, so an address the view does hand out lands
    // in the recorder and starts no program on the machine running the test.
    DesktopHandlerRecorder desktop({QStringLiteral("file"), QStringLiteral("mailto"), QStringLiteral("weixin"),
                                    QStringLiteral("ftp"), QStringLiteral("data")});
    struct Case {
        const char *name;
        std::string link; // clicked by the user
    };
    const Case cases[] = {
        {"local file", R"(<a id="out" href="file:///etc/hostname">out</a>)"},
        {"mail", R"(<a id="out" href="mailto:someone@example.com">out</a>)"},
        {"another program", R"(<a id="out" href="weixin://dl/business/?t=1">out</a>)"},
        {"ftp", R"(<a id="out" href="ftp://127.0.0.1/file">out</a>)"},
        {"data", R"(<a id="out" href="data:text/html,<p>data</p>">out</a>)"},
        {"script to a local file", R"(<button id="out" onclick="location.href = 'file:///etc/hostname'">out</button>)"},
        {"new window on a local file", R"(<a id="out" href="file:///etc/hostname" target="_blank">out</a>)"},
    };
    // Needed for the target="_blank" case: under this policy the request would be carried out in
    // this view, where the checks below can see it.
    controller->setPopupWindowPolicy(engine::WebViewPopupWindowPolicy::sameWindow);
    int pageNumber = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/links-" + std::to_string(++pageNumber);
        servePage(path,
                  c.link
                      + "<script>document.getElementById('out').addEventListener('click', function () {"
                        " window.__clicked = true; });</script>");
        openPage(path);
        std::vector<QUrl> visited;
        // Connected after the page has opened, so its own load isn't counted and any entry comes
        // from the click.
        const auto recorder = QObject::connect(page(), &QWebEnginePage::urlChanged, &window,
                                               [&](const QUrl &url) { visited.push_back(url); });
        ASSERT_TRUE(clickElement(view(), QStringLiteral("#out")));
        // The click reached the page, which is still the same document a moment later.
        ASSERT_TRUE(waitForScript(page(), QStringLiteral("window.__clicked === true")));
        runFor(std::chrono::milliseconds(300));
        // Cut before the next round: the handler refers to this round's list, and the next
        // openPage() would change the address too.
        QObject::disconnect(recorder);
        EXPECT_EQ(page()->url().path().toStdString(), path);
        // A new document would have a fresh window without the flag, so finding it still set shows
        // that the page wasn't reloaded or replaced, even under the same path.
        EXPECT_TRUE(evaluate(page(), QStringLiteral("window.__clicked")).toBool());
        // The text after << is evaluated only when the check fails, so front() is never called on
        // an empty list. The check on the recorder below relies on the same.
        EXPECT_TRUE(visited.empty()) << visited.front().toString().toStdString();
    }
    // Checked once for all cases, since the recorder lives through the whole loop; the address in
    // the message tells which case it came from.
    EXPECT_TRUE(desktop.opened.isEmpty()) << desktop.opened.first().toString().toStdString();
}

// Tries the three ways a page could get at a file: fetch(), XMLHttpRequest and a file chooser.
// Both requests write either "read" or "refused", so the wait ends whichever way they go.
TEST_F(UntrustedPageTest, ReadsNoLocalFile)
{
    servePage("/page", R"(<input type="file" id="chooser"><script>
      window.__results = {};
      fetch('file:///etc/hostname').then(function () { __results.fetch = 'read'; },
                                         function () { __results.fetch = 'refused'; });
      var request = new XMLHttpRequest();
      try {
        request.open('GET', 'file:///etc/hostname');
        request.onload = function () { __results.xhr = 'read'; };
        request.onerror = function () { __results.xhr = 'refused'; };
        request.send();
      } catch (e) { __results.xhr = 'refused'; }
    </script>)");
    openPage("/page");
    ASSERT_TRUE(waitForScript(page(), QStringLiteral("__results.fetch && __results.xhr")));
    EXPECT_EQ(evaluate(page(), QStringLiteral("__results.fetch + ' ' + __results.xhr")).toString().toStdString(),
              "refused refused");

    // A file chooser the page opens shows nothing to pick from; any dialog shown is recorded and closed.
    QStringList dialogs;
    // Looks for a modal dialog every 20 ms. Such a dialog would run its own event loop and could
    // hold the test; the timer fires inside that loop too, records the dialog's class and closes
    // it.
    QTimer dialogWatch;
    QObject::connect(&dialogWatch, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            dialogs << QString::fromUtf8(modal->metaObject()->className());
            modal->close();
        }
    });
    dialogWatch.start(20);
    // A real click, because a browser opens a file chooser only on a user's gesture.
    ASSERT_TRUE(clickElement(view(), QStringLiteral("#chooser")));
    runFor(std::chrono::milliseconds(500));
    EXPECT_TRUE(dialogs.isEmpty()) << dialogs.join(u' ').toStdString();
    // No file was chosen either, which covers a chooser answered without any window being shown.
    EXPECT_EQ(evaluate(page(), QStringLiteral("document.getElementById('chooser').files.length")).toInt(), 0);
}

// Asks for five permissions in turn and compares what the page is told with the expected refusal.
// The features asked for are recorded along the way, to show where each request was refused.
TEST_F(UntrustedPageTest, RefusesEveryPermissionRequest)
{
    // Gives the clipboard a known text: a read that was let through would report "read clipboard
    // secret" in place of the error's name.
    QGuiApplication::clipboard()->setText(QStringLiteral("clipboard secret"));
    std::vector<QWebEnginePage::Feature> asked;
    QObject::connect(page(), &QWebEnginePage::featurePermissionRequested, &window,
                     [&](const QUrl &, QWebEnginePage::Feature feature) { asked.push_back(feature); });
    struct Case {
        const char *name;
        const char *request; // calls done(text) with what the page got
        const char *refusal;
    };
    // Code 1 is the geolocation interface's "permission denied"; a position that just can't be
    // found has another code. NotAllowedError likewise differs from the NotFoundError of a machine
    // without a camera or microphone.
    const Case cases[] = {
        {"location",
         "navigator.geolocation.getCurrentPosition(function () { done('granted'); },"
         " function (e) { done('error ' + e.code); });",
         "error 1"},
        {"notifications", "Notification.requestPermission().then(done);", "denied"},
        {"camera",
         "navigator.mediaDevices.getUserMedia({video: true}).then(function () { done('granted'); },"
         " function (e) { done(e.name); });",
         "NotAllowedError"},
        {"microphone",
         "navigator.mediaDevices.getUserMedia({audio: true}).then(function () { done('granted'); },"
         " function (e) { done(e.name); });",
         "NotAllowedError"},
        {"clipboard",
         "navigator.clipboard.readText().then(function (t) { done('read ' + t); }, function (e) { done(e.name); });",
         "NotAllowedError"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name becomes part of the path, as in /ask-location, so names have to be
        // unique and fit for a URL.
        const std::string path = std::string("/ask-") + c.name;
        servePage(path,
                  std::string("<script>window.__result = null; function done(r) { window.__result = String(r); }")
                      + c.request + "</script>");
        openPage(path);
        // The result starts as null and done() turns whatever it gets into a string, so any
        // answer, even an undefined one, ends the wait.
        ASSERT_TRUE(waitForScript(page(), QStringLiteral("window.__result !== null")));
        EXPECT_EQ(evaluate(page(), QStringLiteral("window.__result")).toString().toStdString(), c.refusal);
    }
    // The requests reached the view and were refused there, not stopped earlier for want of a device.
    EXPECT_EQ(
        asked,
        (std::vector<QWebEnginePage::Feature>{QWebEnginePage::Geolocation, QWebEnginePage::Notifications,
                                              QWebEnginePage::MediaVideoCapture, QWebEnginePage::MediaAudioCapture}));
    // The older way to read the clipboard, tried on the page of the last case, which is still
    // open. The command returns false when it isn't carried out.
    EXPECT_FALSE(evaluate(page(), QStringLiteral("document.execCommand('paste')")).toBool());
}

// Starts two downloads, one because the content type can't be displayed and one through the
// download attribute, and expects both to be cancelled with nothing left on disk.
TEST_F(UntrustedPageTest, RefusesDownloads)
{
    QTemporaryDir downloads;
    ASSERT_TRUE(downloads.isValid());
    // Points the profile at an empty directory of the test's own, so that any file written would
    // be found there by the last check.
    page()->profile()->setDownloadPath(downloads.path());
    server.respond("GET", "/file.bin", {200, "application/octet-stream", std::string(4096, 'x')});
    servePage("/page",
              R"(<a id="get" href="/file.bin">get</a> <a id="named" href="/file.bin" download="named.bin">named</a>)");
    // The requests belong to the web engine, not to the test. A QPointer turns null if one is
    // deleted, which the loop checks before using it.
    std::vector<QPointer<QWebEngineDownloadRequest>> requested;
    QObject::connect(page()->profile(), &QWebEngineProfile::downloadRequested, &window,
                     [&](QWebEngineDownloadRequest *download) { requested.emplace_back(download); });

    openPage("/page");
    ASSERT_TRUE(clickElement(view(), QStringLiteral("#get")));
    ASSERT_TRUE(clickElement(view(), QStringLiteral("#named")));
    ASSERT_TRUE(runUntil([&] { return requested.size() == 2; }));
    for (const QPointer<QWebEngineDownloadRequest> &download : requested) {
        ASSERT_TRUE(download);
        // A download counts as finished once it is completed, cancelled or interrupted, so the
        // state has to be compared as well.
        EXPECT_TRUE(runUntil([&] { return download->isFinished(); }));
        EXPECT_EQ(download->state(), QWebEngineDownloadRequest::DownloadCancelled);
    }
    EXPECT_TRUE(QDir(downloads.path()).isEmpty());
}

// Loads a page from a server with an untrusted certificate and checks both ends: the view reports
// a certificate error and a failed load, and the server has seen no request.
TEST_F(UntrustedPageTest, RefusesACertificateThatFailsVerification)
{
    HttpsPageServer https("<script>window.chrome.webview.postMessage('reached');</script>");
    // Without a listening server the load would fail as well, but for the wrong reason.
    ASSERT_TRUE(https.listening());
    int certificateErrors = 0;
    QObject::connect(page(), &QWebEnginePage::certificateError, &window,
                     [&](const QWebEngineCertificateError &) { ++certificateErrors; });
    // Empty until the load has ended, which keeps "not finished yet" apart from "finished and
    // failed".
    std::optional<bool> loaded;
    QObject::connect(page(), &QWebEnginePage::loadFinished, &window, [&](bool ok) { loaded = ok; });

    controller->loadUrl(QStringLiteral("https://127.0.0.1:%1/").arg(https.port()));
    ASSERT_TRUE(runUntil([&] { return loaded.has_value(); }));
    EXPECT_FALSE(*loaded);
    // At least one and not exactly one, since the number of connection attempts is the engine's
    // affair.
    EXPECT_GE(certificateErrors, 1);
    EXPECT_EQ(https.requestsServed(), 0);
    // The page would post 'reached' as soon as its script ran, so an empty list shows that none of
    // its content was executed.
    EXPECT_TRUE(messages.empty());
}

} // namespace

#include "untrusted_page_test.moc"
