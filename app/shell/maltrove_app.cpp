/*
 * Builds the application's root widget, connects it to the controller and redraws it from the
 * controller's state. Every change signal leads to render(), which applies the theme and window
 * title and then picks the progress, sign-in or home page. User actions travel the other way: the
 * views call lambdas that start controller coroutines, whose effects return as further change
 * signals. Window activity is reported to the controller as well, and a clicked notification
 * brings the window forward.
 */
#include "shell/maltrove_app.h"

#include "controller/maltrove_app_state.h"
#include "core/detached_task.h"
#include "screens/home/session_home_view.h"
#include "screens/login_view.h"
#include "screens/progress_ring.h"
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
    // The name fills %1 first and the count then fills %2, so three waiting sessions give
    // "Maltrove · 3 个会话需要处理".
    return QStringLiteral("%1 · %2 个会话需要处理").arg(name).arg(sessionsNeedingAttention);
}

} // namespace

// Members are initialised in the order the header declares them, so clipboard and mNotifier must
// stay declared before mState, which is built from them. ShellScreens receives this widget while
// it is still under construction and here only stores the pointer and creates its snack bar on it.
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

    // The sign-in view works on the controller's own text controllers, so connect() takes no
    // arguments.
    mLoginView = new LoginView(
        mState->baseUrlController(), mState->adminKeyController(), [this] { startDetached(mState->connect()); }, this);
    mHomeView = createHomeView();

    mPages->addWidget(mProgressPage);
    mPages->addWidget(mLoginView);
    mPages->addWidget(mHomeView);

    // The views and pages must exist before these connections, since render() uses them without
    // null checks.
    connect(mNotifier.get(), &SessionNotifier::sessionActivated, this, &MaltroveApp::showNotifiedSession);
    connect(mState, &MaltroveAppState::changed, this, &MaltroveApp::render);
    // Drawn once by hand so that a theme, a title and a page are in place before start() runs;
    // changes made by start() then arrive through the connection above.
    render();
    mState->start();
}

// Teardown runs while the views still exist. C++ then releases this class's members, including its
// references to the notifier and the clipboard, before the QWidget base deletes the remaining
// children, so the controller is destroyed after those references are gone.
MaltroveApp::~MaltroveApp()
{
    mState->teardown();
    // The screens go first: they show objects the controller owns (the prompt texts), and the controller,
    // the first child, would otherwise be deleted before them.
    disconnect(mState, nullptr, this, nullptr);
    delete mHomeView;
    delete mLoginView;
}

// Gives the view functions instead of the controller itself: accessors that read state for a given
// session and actions that change it.
SessionHomeView *MaltroveApp::createHomeView()
{
    // A local copy lets the lambdas capture the controller pointer alone rather than this widget.
    MaltroveAppState *state = mState;
    // The controller outlives the view (this object deletes the view first), so the actions may hold it.
    const auto run = [](QCoro::Task<> task) { startDetached(std::move(task)); };
    SessionAccessors accessors{
        .promptController = [state](const QString &id) { return state->promptControllerForSession(id); },
        .pendingImages = [state](const QString &id) { return state->pendingChatImagesForSession(id); },
        .events = [state](const QString &id) { return state->eventsForSession(id); },
        .runningSince = [state](const SessionSummary &session) { return state->runningSinceForSession(session); },
        .attention = [state](const QString &id) { return state->attentionForSession(id); },
    };
    // Actions wrapped in run are detached, so the view gets no result from them. Those that return
    // the controller's value, such as createSession, openSession and the image paste, leave the
    // result to the view.
    SessionHomeActions actions{
        // "Codex 主通道" opens the model access dialog on its NewAPI tab.
        .showModelAccessDialog = [state, run] { run(state->showModelAccessDialog(ModelAccessInitialTab::newApi)); },
        .showGiteeAiRechargeDialog = [state, run] { run(state->showGiteeAiRechargeDialog()); },
        .showNewApiRechargeDialog = [state, run] { run(state->showNewApiRechargeDialog()); },
        .refreshSessions = [state, run] { run(state->refreshSessions()); },
        .openMaltroveWebsite = [state, run] { run(state->openMaltroveWebsite()); },
        .createSession = [state](QString projectPath) { return state->createSession(std::move(projectPath)); },
        .openSession = [state](QString sessionId) { return state->openSession(std::move(sessionId)); },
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
        .conversationServices =
            ConversationServices{
                .rawMessageText = [state] { return state->workspacePreferences().rawMessageText(); },
                .setRawMessageText =
                    [state, run](bool raw) {
                        // The preferences are read when the switch is used, not when the view is
                        // built, so the copy starts from the current values and changes only the
                        // raw-text setting.
                        run(state->setWorkspacePreferences(
                            state->workspacePreferences().copyWith({.rawMessageText = raw})));
                    },
                .openLink = [state, run](const QUrl &url) { run(state->openConversationLink(url)); },
                .loadToolOutput =
                    [state](ToolOutputRequest request, ToolOutputProgress progress, ToolOutputCancel cancelled) {
                        return state->loadFullToolOutput(std::move(request), std::move(progress), std::move(cancelled));
                    },
            },
    };
    return new SessionHomeView(std::move(accessors), std::move(actions), this);
}

// Called on every render, so it has to be cheap when nothing relevant changed: restyling the whole
// application for each controller change would be costly.
void MaltroveApp::applyThemeOfPreferences()
{
    const WorkspacePreferences &preferences = mState->workspacePreferences();
    const std::pair look(preferences.colorMode(), preferences.fontScale());
    // The optional starts empty and so never equals a look, which makes the first render apply a
    // theme. Later, a font scale going from 1.0 to 1.1 passes this test, while a change to any
    // other preference returns here.
    if (mThemedLook == look)
        return;
    // Recorded before applying, so a nested call during the restyling finds the look already
    // current and returns.
    mThemedLook = look;
    applyTheme(*qApp, themeForWorkspacePreferences(preferences));
}

void MaltroveApp::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Qt sends many kinds of change event here, style and font changes among them; only activation
    // affects what is reported.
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
    // The top-level window is asked because this widget may sit inside a host's view, where it has
    // no minimised state of its own.
    const QWidget *top = window();
    mState->setWindowActive(top->isVisible() && !top->isMinimized() && top->isActiveWindow());
}

void MaltroveApp::showNotifiedSession(const QString &sessionId)
{
    QWidget *top = window();
    // Clears only the minimised bit, so a window that was maximised before being minimised comes
    // back maximised: 3 (minimised 1 plus maximised 2) becomes 2.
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
    // The progress page is only for connecting without bootstrap data. Connecting again while that
    // data is present keeps the home page on screen.
    if (mState->connecting() && !mState->bootstrapInfo()) {
        mPages->setCurrentWidget(mProgressPage);
        return;
    }
    if (!mState->bootstrapInfo()) {
        // Each view gets its new content before its page is made current, so stale content is not
        // shown first.
        mLoginView->render(mState->errorMessage(), mState->connecting());
        mPages->setCurrentWidget(mLoginView);
        return;
    }
    // Bootstrap data is certain to be present from here on, which the dereference for the
    // capabilities relies on.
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
    });
    mPages->setCurrentWidget(mHomeView);
}
