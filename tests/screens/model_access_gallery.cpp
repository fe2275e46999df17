// Renders the model access dialog over the development backend (started without model access) in light and
// dark, at font scales 0.85, 1.0 and 1.3: the NewAPI tab with "更多设置" open, the OpenAI tab after a refused
// save, both over the application's 1280 × 720 window, and the NewAPI tab over a small 800 × 600 window; and
// the snack bar. PNG files for looking at by eye: model_access_gallery [output directory, default /tmp].
#include "api/maltrove_api_client.h"
#include "core/detached_task.h"
#include "screens/busy_button.h"
#include "screens/model_access/manual_channel_tab.h"
#include "screens/model_access/model_access_dialog.h"
#include "screens/model_access/new_api_tab.h"
#include "server.h"
#include "theme/maltrove_style.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTabBar>
#include <QToolButton>

#include <cstdio>

namespace {

QCoro::Task<> dropResult(QCoro::Task<bool> dialog)
{
    co_await dialog;
}

// Runs the event loop until `condition` holds (false after ten seconds) or, without one, for `ms`.
bool runEvents(const std::function<bool()> &condition, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition && condition())
            return true;
    }
    return !condition;
}

bool save(QWidget *widget, const QDir &output, const QString &name)
{
    runEvents(nullptr, 150);
    const QString file = output.filePath(name);
    if (!widget->grab().save(file)) {
        std::fprintf(stderr, "could not write %s\n", qUtf8Printable(file));
        return false;
    }
    std::printf("%s\n", qUtf8Printable(file));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("MALTROVE_REDUCE_MOTION", "1");
    QApplication application(argc, argv);
    const QDir output(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath());

    devserver::Options options;
    options.port = 0;
    options.adminKey = "gallery-admin-key";
    options.modelAccessConfigured = false;
    devserver::Server backend(options);
    std::string error;
    if (!backend.start(&error)) {
        std::fprintf(stderr, "the development backend did not start: %s\n", error.c_str());
        return 1;
    }
    auto client = std::make_shared<MaltroveApiClient>(QUrl(QString::fromStdString(backend.baseUrl())),
                                                      QString::fromStdString(options.adminKey));
    const NewApiDefaults defaults{QStringLiteral("https://newapi.example.com"), QStringLiteral("demo")};

    int failures = 0;
    const struct {
        WorkspaceColorMode mode;
        double scale;
        const char *name;
    } looks[] = {
        {WorkspaceColorMode::light, 1.0, "light"},
        {WorkspaceColorMode::dark, 1.0, "dark"},
        {WorkspaceColorMode::light, 0.85, "light_085"},
        {WorkspaceColorMode::dark, 1.3, "dark_130"},
    };
    for (const auto &look : looks) {
        applyTheme(
            application,
            themeForWorkspacePreferences(WorkspacePreferences(WorkspaceLayoutMode::single, look.scale, look.mode)));
        for (const QSize windowSize : {QSize(1280, 720), QSize(800, 600)}) {
            const bool small = windowSize.width() < 900;
            QWidget window;
            window.resize(windowSize);
            window.show();
            startDetached(dropResult(runModelAccessDialog(&window, client, ModelAccessInitialTab::newApi, defaults)));
            QPointer<ModelAccessDialog> dialog = window.findChild<ModelAccessDialog *>();
            if (!dialog || !runEvents([&] {
                    return !dialog->state().loadingManualConfig && !dialog->state().loadingNewApiConnection;
                })) {
                std::fprintf(stderr, "the dialog did not load\n");
                return 1;
            }
            const QString prefix = QStringLiteral("model_access_%1%2_")
                                       .arg(QLatin1String(look.name), small ? QStringLiteral("_small") : QString());
            dialog->newApiTab()->emailField()->setText(QStringLiteral("operator@example.com"));
            dialog->newApiTab()->passwordField()->setText(QStringLiteral("secret-password"));
            dialog->newApiTab()->moreSettingsButton()->setChecked(true);
            failures += !save(dialog, output, prefix + QStringLiteral("newapi.png"));
            if (!small) {
                dialog->tabBar()->setCurrentIndex(1);
                dialog->manualTab()->maxTokenField()->setText(QStringLiteral("abc"));
                dialog->saveButton()->click();
                failures += !save(dialog, output, prefix + QStringLiteral("openai_error.png"));
            }
            dialog->reject();
            runEvents([&] { return dialog.isNull(); });
        }
        QWidget host;
        host.resize(800, 240);
        host.setAutoFillBackground(true);
        host.show();
        auto *snackBar = new SnackBar(&host);
        snackBar->showMessage(QStringLiteral("大模型接入配置已保存"), std::chrono::seconds(4));
        failures += !save(&host, output, QStringLiteral("snack_bar_%1.png").arg(QLatin1String(look.name)));
    }
    client->close();
    backend.stop();
    return failures == 0 ? 0 : 1;
}
