#pragma once

#include <QWidget>

namespace engine {
class BinaryMessenger;
}

class LoginView;
class MaltroveAppState;
class QStackedLayout;
class SignedInPlaceholder;

// The root of the application's window: owns the one controller and shows, from its state, the start-up
// progress indicator, the sign-in screen or the signed-in screen.
class MaltroveApp : public QWidget {
    Q_OBJECT

public:
    MaltroveApp(engine::BinaryMessenger *messenger, QWidget *parent = nullptr);
    ~MaltroveApp() override;

    MaltroveAppState *state() const { return mState; }

private:
    void render();

    MaltroveAppState *mState;
    QStackedLayout *mPages;
    QWidget *mProgressPage;
    LoginView *mLoginView;
    SignedInPlaceholder *mSignedInView;
};
