#pragma once

#include "workspace/workspace_preferences.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

namespace engine {
class BinaryMessenger;
}

class ChatImageClipboard;
class LoginView;
class MaltroveAppState;
class QStackedLayout;
class SessionHomeView;
class SessionNotifier;

// The root of the application's window: owns the one controller and shows, from its state, the start-up
// progress indicator, the sign-in screen or the home screen.
class MaltroveApp : public QWidget {
    Q_OBJECT

public:
    MaltroveApp(engine::BinaryMessenger *messenger, QWidget *parent = nullptr);
    ~MaltroveApp() override;

    MaltroveAppState *state() const { return mState; }
    SessionHomeView *homeView() const { return mHomeView; }

    // Reads clipboard images from the host over "maltrove/clipboard"; the controller pastes through it.
    const std::shared_ptr<ChatImageClipboard> clipboard;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void render();
    // Tells the controller whether the operator can see the window.
    void reportWindowActivity();
    // Shown, not minimised, and the focus in it or in a dialog of it.
    bool windowInFront() const;
    // Shows one of the pages; the keyboard goes to its first control unless it was somewhere in particular.
    void showPage(QWidget *page);
    // Gives the keyboard to the first control of the page shown when it is nowhere in particular.
    void focusIntoPage();
    bool focusIsNowhereInParticular() const;
    void focusFirstControl();
    // A click on a notification: the window comes forward and shows the session.
    void showNotifiedSession(const QString &sessionId);
    // Applies the theme of the preferences in force when they differ from the ones applied last.
    void applyThemeOfPreferences();
    SessionHomeView *createHomeView();

    const std::shared_ptr<SessionNotifier> mNotifier;
    MaltroveAppState *mState;
    QStackedLayout *mPages;
    QWidget *mProgressPage;
    LoginView *mLoginView;
    SessionHomeView *mHomeView;
    // What the applied theme was made from: only the colour mode and the font scale shape it.
    std::optional<std::pair<WorkspaceColorMode, double>> mThemedLook;
};
