// Writes a PNG of each top-up dialog showing the development backend's page, for looking at the dialogs
// by eye: top_up_gallery [output directory, default /tmp]. Runs on the offscreen platform.
#include "run_task.h"
#include "webview_test_support.h"

#include "api/maltrove_api_client.h"
#include "core/detached_task.h"
#include "engine/webview/web_view_controller.h"
#include "engine/webview/web_view_plugin.h"
#include "screens/top_up/gitee_ai_frame_view.h"
#include "screens/top_up/recharge_dialogs.h"
#include "server.h"
#include "theme/maltrove_style.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QWebEnginePage>

#include <tuple>

#include <cstdio>

namespace {

using testsupport::runFor;
using testsupport::runUntil;

using DialogRunner = QCoro::Task<bool> (*)(QWidget *, std::shared_ptr<MaltroveApiClient>);

// Awaits the dialog's answer and drops it, because startDetached() is handed a task without a
// result here and the pictures don't depend on what the dialog returns.
QCoro::Task<> runDropping(QCoro::Task<bool> dialog)
{
    co_await dialog;
}

// Shown in full: the page has loaded, or the dialog says why there is none.
bool settled(const RechargeFrameDialog &dialog)
{
    // While the frame is still being fetched, a missing view means "not yet"; only after that does
    // it mean there is no page to wait for. The order of the two checks matters.
    if (dialog.loadingFrame())
        return false;
    // webView() is consulted only once viewReady() holds, and a view that reports an error counts
    // as settled, so a failed page is still pictured instead of being waited for.
    const GiteeAiFrameView *view = dialog.frameView();
    return !view || view->viewError()
        || (view->viewReady() && view->webView()->loadingState() == engine::WebViewLoadingState::navigationCompleted);
}

// `pageScript` runs in the page once it has loaded (a script dialog, say).
bool capture(QWidget &window, std::shared_ptr<MaltroveApiClient> client, DialogRunner run, const QString &file,
             const QString &pageScript = QString())
{
    // The dialog's coroutine starts running inside this call, and the dialog has to be a
    // descendant of the window by the time it returns: the next line looks for it once and doesn't
    // wait.
    startDetached(runDropping(run(&window, std::move(client))));
    QPointer<RechargeFrameDialog> dialog = window.findChild<RechargeFrameDialog *>();
    if (!dialog || !runUntil([&] { return settled(*dialog); }))
        return false;
    if (!pageScript.isEmpty() && dialog->frameView() && dialog->frameView()->webView())
        webviewtest::evaluate(webviewtest::page(*dialog->frameView()->webView()), pageScript);
    // The page paints a moment after it has loaded.
    runFor(std::chrono::milliseconds(800));
    // save() takes the PNG format from the file's suffix and returns false when it can't write.
    // The output directory isn't created here, so it has to exist beforehand.
    const bool saved = dialog->grab().save(file);
    dialog->reject();
    // The pointer turns null when the dialog is destroyed. Without this wait the next capture
    // could find the old dialog under the same window and picture that one.
    runUntil([&] { return dialog.isNull(); });
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    // Set only when the caller named no platform, so a run on a real screen stays possible. It has
    // to come before QApplication, which reads the variable as it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine reads these flags when it starts, so they too are set before anything creates
    // a view.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            "--disable-background-networking --disable-component-update --disable-sync --no-first-run");
    QApplication application(argc, argv);
    applyTheme(application, themeForWorkspacePreferences(WorkspacePreferences::defaults()));
    const QDir output(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp"));

    engine::PluginRegistrar registrar(nullptr, nullptr);
    engine::WebViewPlugin::registerWithRegistrar(&registrar, QStringLiteral(WEBVIEW_MODULE));

    devserver::Options options;
    // No fixed port is named, so the client below takes its address from baseUrl(), and only after
    // start() has succeeded.
    options.port = 0;
    options.adminKey = "gallery-admin-key";
    options.newApiAccount = true;
    options.newApiBalance = 12.5;
    options.giteeAiConnected = true;
    devserver::Server backend(options);
    std::string error;
    if (!backend.start(&error)) {
        std::fprintf(stderr, "the development backend did not start: %s\n", error.c_str());
        return 1;
    }
    // The client signs in with the same key the backend was given in its options; the two must
    // stay equal.
    auto client = std::make_shared<MaltroveApiClient>(QUrl(QString::fromStdString(backend.baseUrl())),
                                                      QString::fromStdString(options.adminKey));

    QWidget window;
    window.resize(1280, 720);
    window.show();
    // A missing picture is counted and the run goes on, so one dialog that fails doesn't cost the
    // pictures of the others.
    int failures = 0;
    // The last one asks a backend that is not there.
    auto unreachable = std::make_shared<MaltroveApiClient>(QUrl(QStringLiteral("http://127.0.0.1:9/")), QString());
    const std::tuple<DialogRunner, std::shared_ptr<MaltroveApiClient>, const char *> dialogs[] = {
        {runNewApiRechargeDialog, client, "top_up_newapi.png"},
        {runGiteeAiRechargeDialog, client, "top_up_giteeai.png"},
        {runNewApiRechargeDialog, unreachable, "top_up_unreachable.png"},
    };
    for (const auto &[run, asked, name] : dialogs) {
        const QString file = output.filePath(QLatin1String(name));
        if (capture(window, asked, run, file)) {
            std::printf("%s\n", qUtf8Printable(file));
        } else {
            std::fprintf(stderr, "no picture of %s\n", name);
            ++failures;
        }
    }
    // A page's script dialog, on its card over the page, in both colour modes.
    const QString dialogScript = QStringLiteral("alert('请先登录，再完成付款。'); alert('2'); alert('3'); alert('4')");
    // The script raises four alerts in a row, one more than the three that the hostile-page test
    // sees shown before the view suppresses the rest.
    for (const WorkspaceColorMode mode : {WorkspaceColorMode::light, WorkspaceColorMode::dark}) {
        // The theme is applied before capture() builds the dialog, and the preferences differ from
        // the defaults in the colour mode alone, so the two pictures can be compared.
        applyTheme(application, themeForWorkspacePreferences(WorkspacePreferences::defaults().copyWith({.colorMode = mode})));
        const QString file = output.filePath(mode == WorkspaceColorMode::light ? QStringLiteral("top_up_page_dialog_light.png")
                                                                              : QStringLiteral("top_up_page_dialog_dark.png"));
        if (capture(window, client, runNewApiRechargeDialog, file, dialogScript)) {
            std::printf("%s\n", qUtf8Printable(file));
        } else {
            std::fprintf(stderr, "no picture of the page's dialog\n");
            ++failures;
        }
    }
    client->close();
    backend.stop();
    // Zero means that all five pictures were saved: three from the table and one for each colour
    // mode.
    return failures == 0 ? 0 : 1;
}
