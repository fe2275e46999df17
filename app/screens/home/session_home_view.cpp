/*
 * Assembles the home screen and feeds it from one set of inputs. Each render stores the inputs,
 * passes them to the toolbar, the error and notice lines and the page in use, and finally shows or
 * hides the blocking overlay. User actions go the other way, through callbacks handed to the
 * children at construction. The two dialogs run as coroutines that read the inputs stored last,
 * then call an action with the user's choice.
 */
#include "screens/home/session_home_view.h"

#include "core/detached_task.h"
#include "screens/dialogs/create_session_dialog.h"
#include "screens/dialogs/recent_sessions_dialog.h"
#include "screens/home/app_toolbar.h"
#include "screens/home/opening_overlay.h"
#include "screens/home/pending_launch_notice.h"
#include "screens/tiles/active_session_panel.h"
#include "screens/tiles/workspace_tiles_panel.h"
#include "session/session_recency.h"
#include "theme/maltrove_style.h"
#include "widgets/divider.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

// Both parameters are moved from before the body runs, so the body reads the members. The
// callbacks are copied out of mActions rather than moved, and the dialog coroutines use it again
// later.
SessionHomeView::SessionHomeView(SessionAccessors accessors, SessionHomeActions actions, QWidget *parent)
    : QWidget(parent),
      mAccessors(std::move(accessors)),
      mActions(std::move(actions)),
      mBase(new QWidget(this))
{
    // Gives the inputs a valid list before the first render, since the recent sessions dialog
    // dereferences the pointer without a check.
    mInputs.sessions = std::make_shared<const SessionSummaryList>();
    mInputs.activeEvents = emptySessionEventList();

    // The toolbar's callbacks return nothing, so the dialog coroutines are started detached.
    mToolbar = new AppToolbar(AppToolbarActions{
                                  .showCreateSessionDialog = [this] { startDetached(showCreateSessionDialog()); },
                                  .showRecentSessionsDialog = [this] { startDetached(showRecentSessionsDialog()); },
                                  .showNewApiRechargeDialog = mActions.showNewApiRechargeDialog,
                                  .showGiteeAiRechargeDialog = mActions.showGiteeAiRechargeDialog,
                                  .controls =
                                      ToolbarControlActions{
                                          .showModelAccessDialog = mActions.showModelAccessDialog,
                                          .refreshSessions = mActions.refreshSessions,
                                          .openMaltroveWebsite = mActions.openMaltroveWebsite,
                                          .setWorkspaceLayoutMode = mActions.setWorkspaceLayoutMode,
                                          .increaseWorkspaceFontScale = mActions.increaseWorkspaceFontScale,
                                          .decreaseWorkspaceFontScale = mActions.decreaseWorkspaceFontScale,
                                          .toggleWorkspaceColorMode = mActions.toggleWorkspaceColorMode,
                                          .toggleWorkspaceNotifications = mActions.toggleWorkspaceNotifications,
                                          .stopAllSessions = mActions.stopAllSessions,
                                      },
                              },
                              mBase);
    mToolbar->addShortcuts(this);

    mErrorLabel = new QLabel(mBase);
    setTextColorRole(mErrorLabel, TextColorRole::error);
    mErrorLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    mErrorLabel->setWordWrap(true);
    mErrorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mErrorLabel->setContentsMargins(16, 4, 16, 8);
    mErrorLabel->hide();

    mNotice = new PendingLaunchNotice(mBase);
    mNotice->hide();

    // Both pages live as long as the view; render updates only the one it is about to show.
    mMain = new QStackedWidget(mBase);
    // This panel sends prompts and stops through the actions for the active session, whereas the
    // tiles below get the variants that work on a given session. Image handling is by session in
    // both.
    mActivePanel = new ActiveSessionPanel(
        ActiveSessionActions{
            .sendPrompt = mActions.sendPrompt,
            .pastePromptImageForSession = mActions.pastePromptImageForSession,
            .removePendingChatImageForSession = mActions.removePendingChatImageForSession,
            .stopActiveSession = mActions.stopActiveSession,
            .services = mActions.conversationServices,
        },
        mMain);
    mTilesPanel = new WorkspaceTilesPanel(mAccessors,
                                          WorkspaceTileActions{
                                              .setWorkspaceTileSession = mActions.setWorkspaceTileSession,
                                              .toggleWorkspaceTileMaximized = mActions.toggleWorkspaceTileMaximized,
                                              .conversation =
                                                  SessionConversationActions{
                                                      .sendPrompt = mActions.sendPromptForSession,
                                                      .pasteImage = mActions.pastePromptImageForSession,
                                                      .removeImage = mActions.removePendingChatImageForSession,
                                                      .stopSession = mActions.stopSessionById,
                                                      .services = mActions.conversationServices,
                                                  },
                                          },
                                          mMain);
    mMain->addWidget(mActivePanel);
    mMain->addWidget(mTilesPanel);

    auto *column = new QVBoxLayout(mBase);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(mToolbar);
    column->addWidget(new Divider(mBase));
    column->addWidget(mErrorLabel);
    column->addWidget(mNotice);
    column->addWidget(mMain, 1);

    // Only mBase is in the layout. The overlay is its sibling, so it can cover everything and stay
    // usable while mBase is disabled, but its geometry has to be set by hand.
    auto *layers = new QVBoxLayout(this);
    layers->setContentsMargins(0, 0, 0, 0);
    layers->addWidget(mBase);

    mOverlay = new OpeningOverlay(this);
    mOverlay->hide();
}

SessionHomeView::~SessionHomeView() = default;

QWidget *SessionHomeView::mainArea() const
{
    return mMain->currentWidget();
}

void SessionHomeView::render(const SessionHomeInputs &inputs)
{
    // Kept for the dialogs, which may open long after this call.
    mInputs = inputs;
    mToolbar->render(AppToolbarInputs{
        .capabilities = inputs.capabilities,
        .busy = inputs.busy,
        .mode = inputs.layout.mode,
        .preferences = inputs.preferences,
        .giteeAiConnection = inputs.giteeAiConnection,
        .giteeAiSubscription = inputs.giteeAiSubscription,
        .newApiConnection = inputs.newApiConnection,
    });

    const QString error = inputs.errorText.value_or(QString());
    if (mErrorLabel->text() != error)
        mErrorLabel->setText(error);
    // Visibility follows whether a text is present, not whether it is empty. Equal values mean the
    // label is in the wrong state.
    if (mErrorLabel->isHidden() == inputs.errorText.has_value())
        mErrorLabel->setVisible(inputs.errorText.has_value());

    // The text is set before the notice appears, and is left as it was when the notice goes away.
    if (inputs.userActionText)
        mNotice->setText(*inputs.userActionText);
    if (mNotice->isHidden() == inputs.userActionText.has_value())
        mNotice->setVisible(inputs.userActionText.has_value());

    // The main area follows the layout actually in force, not the preferences.
    if (inputs.layout.mode == WorkspaceLayoutMode::single) {
        // Without an active session the panel still renders, with null for the prompt controller
        // and the images; the accessors are then not called.
        const std::optional<SessionSummary> &active = inputs.activeSession;
        mActivePanel->render(ActiveSessionInputs{
            .session = active,
            .runningSince = inputs.activeRunningSince,
            .now = inputs.now,
            .events = inputs.activeEvents,
            .busy = inputs.busy,
            .promptController = active ? mAccessors.promptController(active->sessionId) : nullptr,
            .pendingImages = active ? mAccessors.pendingImages(active->sessionId) : nullptr,
        });
        // Switched to after its render, so the page comes up with current content.
        mMain->setCurrentWidget(mActivePanel);
    } else {
        mTilesPanel->render(WorkspaceTilesInputs{
            .sessions = inputs.sessions,
            .layout = inputs.layout,
            .now = inputs.now,
            .busy = inputs.busy,
        });
        mMain->setCurrentWidget(mTilesPanel);
    }

    // Comes last so that the focus it remembers is the one left after any page switch.
    showOpening(inputs.openingText);
}

// Brings the overlay in line with the text: present means shown, absent means hidden. A new text
// reaches an overlay that is already up, but the focus and enabling steps run only on a change, so
// a repeated render does not overwrite the remembered focus.
void SessionHomeView::showOpening(const std::optional<QString> &text)
{
    if (text)
        mOverlay->setText(*text);
    // Hidden without a text, or shown with one: already as wanted.
    if (mOverlay->isHidden() != text.has_value())
        return;
    if (text) {
        // Nothing below the barrier can be reached, by mouse (the overlay takes every click) or keyboard.
        QWidget *focused = QApplication::focusWidget();
        // Read before mBase is disabled, because disabling takes the focus away from a widget
        // inside it. Focus outside mBase is not remembered.
        mFocusBeforeOverlay = focused && mBase->isAncestorOf(focused) ? focused : nullptr;
        // Disables the whole subtree at once; enabling it again leaves widgets that were disabled
        // on their own as they were.
        mBase->setEnabled(false);
        mOverlay->setGeometry(rect());
        mOverlay->show();
        mOverlay->raise();
        // With the focus here, key presses go to the overlay, which accepts them.
        mOverlay->setFocus(Qt::OtherFocusReason);
    } else {
        mOverlay->hide();
        // Must come before the focus is given back, as a disabled widget cannot take it.
        mBase->setEnabled(true);
        if (mFocusBeforeOverlay)
            mFocusBeforeOverlay->setFocus(Qt::OtherFocusReason);
        mFocusBeforeOverlay = nullptr;
    }
}

// The overlay follows the view's size even while hidden.
void SessionHomeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    mOverlay->setGeometry(rect());
}

// Asks for a project folder, then creates a session in it. The view may be destroyed while the
// dialog is open, so after the wait it is reached only through the guarded pointer.
QCoro::Task<> SessionHomeView::showCreateSessionDialog()
{
    const QPointer<SessionHomeView> self(this);
    const std::optional<QString> folder = co_await CreateSessionDialog::ask(this, mInputs.initialProjectFolder);
    // Ends quietly if the dialog gave no folder, the view is gone or no action was set. The
    // pointer is tested before it is used to look at the action.
    if (!folder || !self || !self->mActions.createSession)
        co_return;
    co_await self->mActions.createSession(*folder);
}

// Lets the user pick a session and opens it, with the same guard across the wait as the create
// dialog.
QCoro::Task<> SessionHomeView::showRecentSessionsDialog()
{
    const QPointer<SessionHomeView> self(this);
    // The list is sorted here because the dialog expects recency order. It is fixed at this
    // moment: a render while the dialog is open does not change its rows.
    const std::optional<QString> chosen = co_await RecentSessionsDialog::choose(
        this, sortedRecentSessions(*mInputs.sessions), sessionIdOf(mInputs.activeSession), mAccessors.attention);
    if (!chosen || !self || !self->mActions.openSession)
        co_return;
    co_await self->mActions.openSession(*chosen);
}
