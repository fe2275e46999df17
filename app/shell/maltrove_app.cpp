#include "shell/maltrove_app.h"

#include "controller/maltrove_app_state.h"
#include "screens/home/session_home_view.h"
#include "screens/login_view.h"
#include "screens/progress_ring.h"
#include "shell/chat_image_clipboard.h"
#include "shell/engine_url_opener.h"
#include "shell/qt_keychain_admin_keyring.h"
#include "shell/session_notifier.h"
#include "shell/shell_screens.h"
#include "theme/maltrove_style.h"
#include "theme/maltrove_theme.h"
#include "widgets/focus_keeper.h"
#include "workspace/backend_address.h"

#include <QApplication>

#include <QEvent>
#include <QWindow>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The count of sessions that need the operator shows in the task bar too; so does the backend, when the
// operator works with more than one.
QString windowTitleFor(const MaltroveAppState &state)
{
    QString title = QStringLiteral("Maltrove");
    if (const std::optional<QUrl> backend = state.signedInBackend(); backend && state.rememberedBackends().size() > 1)
        title += QStringLiteral(" · ") + backendDisplayName(*backend);
    if (const int needing = state.sessionsNeedingAttention(); needing > 0)
        title += QStringLiteral(" · %1 个会话需要处理").arg(needing);
    return title;
}

} // namespace

MaltroveApp::MaltroveApp(engine::BinaryMessenger *messenger, QWidget *parent)
    : QWidget(parent),
      clipboard(std::make_shared<ChatImageClipboard>(messenger)),
      mNotifier(makeSessionNotifier()),
      mState(new MaltroveAppState(ControllerServices{engineUrlOpener(), clipboard,
                                                     std::make_shared<ShellScreens>(this, NewApiDefaults::read()),
                                                     mNotifier, std::make_shared<QtKeychainAdminKeyring>()},
                                  this)),
      mPages(new QStackedLayout(this))
{
    mProgressPage = new QWidget(this);
    auto *progressLayout = new QVBoxLayout(mProgressPage);
    progressLayout->addWidget(new ProgressRing(40, mProgressPage), 0, Qt::AlignCenter);

    MaltroveAppState *state = mState;
    mLoginView = new LoginView(
        mState->baseUrlController(), mState->adminKeyController(),
        LoginViewActions{
            .connect = [state] { state->startUserAction(state->connect()); },
            .chooseBackend = [state](const QUrl &address) { state->chooseRememberedBackend(address); },
            .forgetBackend = [state](const QUrl &address) { state->startUserAction(state->forgetRememberedBackend(address)); },
            .setRememberKey = [state](bool remember) { state->setRememberKey(remember); },
        },
        this);
    mHomeView = createHomeView();

    mPages->addWidget(mProgressPage);
    mPages->addWidget(mLoginView);
    mPages->addWidget(mHomeView);

    connect(mNotifier.get(), &SessionNotifier::sessionActivated, this, &MaltroveApp::showNotifiedSession);
    // Activation is the top-level window's, which the window manager gives and takes; this widget sits
    // inside it and hears nothing of it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MaltroveApp::reportWindowActivity);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &MaltroveApp::reportWindowActivity);
    connect(mState, &MaltroveAppState::changed, this, &MaltroveApp::render);
    render();
    mState->start();
}

MaltroveApp::~MaltroveApp()
{
    mState->teardown();
    // The screens go first: they show objects the controller owns (the prompt texts), and the controller,
    // the first child, would otherwise be deleted before them.
    disconnect(mState, nullptr, this, nullptr);
    delete mHomeView;
    delete mLoginView;
}

SessionHomeView *MaltroveApp::createHomeView()
{
    MaltroveAppState *state = mState;
    // The controller outlives the view (this object deletes the view first), so the actions may hold it.
    const auto run = [state](QCoro::Task<> task) { state->startUserAction(std::move(task)); };
    SessionAccessors accessors{
        .promptController = [state](const QString &id) { return state->promptControllerForSession(id); },
        .pendingImages = [state](const QString &id) { return state->pendingChatImagesForSession(id); },
        .events = [state](const QString &id) { return state->eventsForSession(id); },
        .olderEvents = [state](const QString &id) { return state->olderEventsForSession(id); },
        .runningSince = [state](const SessionSummary &session) { return state->runningSinceForSession(session); },
        .attention = [state](const QString &id) { return state->attentionForSession(id); },
    };
    SessionHomeActions actions{
        // "Codex 主通道" opens the model access dialog on its NewAPI tab.
        .showModelAccessDialog = [state, run] { run(state->showModelAccessDialog(ModelAccessInitialTab::newApi)); },
        .showGiteeAiRechargeDialog = [state, run] { run(state->showGiteeAiRechargeDialog()); },
        .showNewApiRechargeDialog = [state, run] { run(state->showNewApiRechargeDialog()); },
        .refreshSessions = [state, run] { run(state->refreshSessions()); },
        .openMaltroveWebsite = [state, run] { run(state->openMaltroveWebsite()); },
        .createSession = [state](QString projectPath) { return state->createSession(std::move(projectPath)); },
        // A session picked from the recent list is one the operator sees.
        .openSession =
            [state](QString sessionId) {
                state->markSessionSeen(sessionId);
                return state->openSession(std::move(sessionId));
            },
        .setWorkspaceLayoutMode = [state, run](WorkspaceLayoutMode mode) { run(state->setWorkspaceLayoutMode(mode)); },
        .setWorkspaceTileSession =
            [state, run](int tileIndex, const QString &id) { run(state->setWorkspaceTileSession(tileIndex, id)); },
        .toggleWorkspaceTileMaximized = [state](int tileIndex) { state->toggleWorkspaceTileMaximized(tileIndex); },
        .increaseWorkspaceFontScale = [state, run] { run(state->increaseWorkspaceFontScale()); },
        .decreaseWorkspaceFontScale = [state, run] { run(state->decreaseWorkspaceFontScale()); },
        .toggleWorkspaceColorMode = [state, run] { run(state->toggleWorkspaceColorMode()); },
        .toggleWorkspaceNotifications = [state, run] { run(state->toggleWorkspaceNotifications()); },
        .sendPrompt = [state, run] { run(state->sendPrompt()); },
        .sendPromptForSession = [state, run](const QString &id) { run(state->sendPromptForSession(id)); },
        .pastePromptImageForSession = [state](const QString &id) { return state->pastePromptImageForSession(id); },
        .removePendingChatImageForSession =
            [state](const QString &id, const QString &imageId) {
                state->removePendingChatImageForSession(id, imageId);
            },
        .stopActiveSession = [state, run] { run(state->stopActiveSession()); },
        .stopSessionById = [state, run](const QString &id) { run(state->stopSessionById(id)); },
        .stopAllSessions = [state, run] { run(state->stopAllSessions()); },
        .switchBackend = [state, run] { run(state->switchBackend()); },
        .signOut = [state, run] { run(state->signOut()); },
        .conversationServices =
            ConversationServices{
                .rawMessageText = [state] { return state->workspacePreferences().rawMessageText(); },
                .setRawMessageText =
                    [state, run](bool raw) {
                        run(state->setWorkspacePreferences(
                            state->workspacePreferences().copyWith({.rawMessageText = raw})));
                    },
                .openLink = [state, run](const QUrl &url) { run(state->openConversationLink(url)); },
                .loadToolOutput =
                    [state](ToolOutputRequest request, ToolOutputProgress progress, ToolOutputCancel cancelled) {
                        return state->loadFullToolOutput(std::move(request), std::move(progress), std::move(cancelled));
                    },
                .retryOlderEvents = [state](const QString &id) { state->retryOlderEvents(id); },
            },
    };
    return new SessionHomeView(std::move(accessors), std::move(actions), this);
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

void MaltroveApp::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reportWindowActivity();
    focusIntoPage();
}

void MaltroveApp::focusIntoPage()
{
    if (focusIsNowhereInParticular())
        focusFirstControl();
}

bool MaltroveApp::focusIsNowhereInParticular() const
{
    const QWidget *focused = window()->focusWidget();
    const QWidget *page = mPages->currentWidget();
    // On nothing, on a container around the pages, or in a page not shown.
    return !focused || focused == this || focused->isAncestorOf(this)
        || (isAncestorOf(focused) && focused != page && !page->isAncestorOf(focused));
}

void MaltroveApp::focusFirstControl()
{
    QWidget *page = mPages->currentWidget();
    if (page == mHomeView) {
        // Signing in leaves the home screen busy for a moment: its first control gets the keyboard after.
        mHomeView->focusFirstControl();
    } else if (page == mLoginView) {
        mLoginView->focusFirstField();
    } else if (QWidget *first = firstTabStop(page); first && first->isEnabled()) {
        first->setFocus(Qt::OtherFocusReason);
    }
}

void MaltroveApp::showPage(QWidget *page)
{
    if (mPages->currentWidget() == page)
        return;
    const QWidget *focused = window()->focusWidget();
    const bool focusInOldPage = focused && mPages->currentWidget()->isAncestorOf(focused);
    const bool moveFocus = focusInOldPage || focusIsNowhereInParticular();
    mPages->setCurrentWidget(page);
    // A new page starts at its first control, as a window does.
    if (moveFocus)
        focusFirstControl();
}

void MaltroveApp::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    reportWindowActivity();
}

void MaltroveApp::reportWindowActivity()
{
    mState->setWindowActive(windowInFront());
}

bool MaltroveApp::windowInFront() const
{
    const QWidget *top = window();
    if (!top->isVisible() || top->isMinimized() || QGuiApplication::applicationState() != Qt::ApplicationActive)
        return false;
    // The keyboard may be in one of the window's own dialogs: the window is still in front of the operator.
    for (const QWindow *focused = QGuiApplication::focusWindow(); focused; focused = focused->transientParent()) {
        if (focused == top->windowHandle())
            return true;
    }
    return false;
}

void MaltroveApp::showNotifiedSession(const QString &sessionId)
{
    QWidget *top = window();
    top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
    top->show();
    top->raise();
    top->activateWindow();
    mState->startUserAction(mState->showSession(sessionId));
}

void MaltroveApp::render()
{
    applyThemeOfPreferences();
    window()->setWindowTitle(windowTitleFor(*mState));
    if (mState->connecting() && !mState->bootstrapInfo()) {
        showPage(mProgressPage);
        return;
    }
    if (!mState->bootstrapInfo()) {
        mLoginView->render(LoginViewInputs{
            .errorMessage = mState->errorMessage(),
            .busy = mState->connecting(),
            .rememberedBackends = mState->rememberedBackends(),
            .rememberKey = mState->rememberKey(),
            .keyringAvailability = mState->keyringAvailability(),
        });
        showPage(mLoginView);
        return;
    }
    mHomeView->render(SessionHomeInputs{
        .capabilities = mState->bootstrapInfo()->capabilities,
        .sessions = mState->sessions(),
        .activeSession = mState->activeSession(),
        .activeRunningSince = mState->activeRunningSince(),
        .now = mState->now(),
        .activeEvents = mState->activeEvents(),
        .errorText = mState->visibleErrorMessage(),
        .openingText = mState->openingSessionMessage(),
        .userActionText = mState->pendingLaunchUserActionMessage(),
        .busy = mState->busy(),
        .layout = mState->workspaceLayout(),
        .preferences = mState->workspacePreferences(),
        .initialProjectFolder = mState->initialCreateProjectPath(),
        .giteeAiConnection = mState->giteeAiConnection(),
        .giteeAiSubscription = mState->giteeAiSubscription(),
        .newApiConnection = mState->newApiConnection(),
        .backendName = backendDisplayName(mState->signedInBackend().value_or(QUrl())),
    });
    showPage(mHomeView);
}
