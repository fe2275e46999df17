#include "shell/maltrove_app.h"

#include "controller/maltrove_app_state.h"
#include "core/detached_task.h"
#include "screens/login_view.h"
#include "screens/progress_ring.h"
#include "screens/signed_in_placeholder.h"
#include "shell/chat_image_clipboard.h"
#include "shell/engine_url_opener.h"
#include "shell/session_notifier.h"
#include "shell/shell_screens.h"
#include "theme/maltrove_style.h"
#include "theme/maltrove_theme.h"

#include <QApplication>

#include <QEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The count of sessions that need the operator shows in the task bar too.
QString windowTitleFor(int sessionsNeedingAttention)
{
    const QString name = QStringLiteral("Maltrove");
    if (sessionsNeedingAttention <= 0)
        return name;
    return QStringLiteral("%1 · %2 个会话需要处理").arg(name).arg(sessionsNeedingAttention);
}

} // namespace

MaltroveApp::MaltroveApp(engine::BinaryMessenger *messenger, QWidget *parent)
    : QWidget(parent),
      clipboard(std::make_shared<ChatImageClipboard>(messenger)),
      mNotifier(makeSessionNotifier()),
      mState(new MaltroveAppState(ControllerServices{engineUrlOpener(), clipboard,
                                                     std::make_shared<ShellScreens>(this, NewApiDefaults::read()),
                                                     mNotifier},
                                  this)),
      mPages(new QStackedLayout(this))
{
    mProgressPage = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(mProgressPage);
    progressLayout->addWidget(new ProgressRing(40, mProgressPage), 0, Qt::AlignCenter);

    mLoginView = new LoginView(
        mState->baseUrlController(), mState->adminKeyController(), [this] { startDetached(mState->connect()); }, this);
    mSignedInView = new SignedInPlaceholder(this);

    mPages->addWidget(mProgressPage);
    mPages->addWidget(mLoginView);
    mPages->addWidget(mSignedInView);

    connect(mNotifier.get(), &SessionNotifier::sessionActivated, this, &MaltroveApp::showNotifiedSession);
    connect(mState, &MaltroveAppState::changed, this, &MaltroveApp::render);
    render();
    mState->start();
}

MaltroveApp::~MaltroveApp()
{
    mState->teardown();
}

void MaltroveApp::applyThemeOfPreferences()
{
    const WorkspacePreferences &preferences = mState->workspacePreferences();
    const std::pair look(preferences.colorMode(), preferences.fontScale());
    if (mThemedLook == look)
        return;
    mThemedLook = look;
    applyTheme(*qApp, themeForWorkspacePreferences(preferences));
}

void MaltroveApp::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        reportWindowActivity();
}

void MaltroveApp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reportWindowActivity();
}

void MaltroveApp::reportWindowActivity()
{
    const QWidget *top = window();
    mState->setWindowActive(top->isVisible() && !top->isMinimized() && top->isActiveWindow());
}

void MaltroveApp::showNotifiedSession(const QString &sessionId)
{
    QWidget *top = window();
    top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
    top->show();
    top->raise();
    top->activateWindow();
    startDetached(mState->showSession(sessionId));
}

void MaltroveApp::render()
{
    applyThemeOfPreferences();
    window()->setWindowTitle(windowTitleFor(mState->sessionsNeedingAttention()));
    if (mState->connecting() && !mState->bootstrapInfo()) {
        mPages->setCurrentWidget(mProgressPage);
    } else if (!mState->bootstrapInfo()) {
        mLoginView->render(mState->errorMessage(), mState->connecting());
        mPages->setCurrentWidget(mLoginView);
    } else {
        mSignedInView->render(*mState->bootstrapInfo());
        mPages->setCurrentWidget(mSignedInView);
    }
}
