#pragma once

#include <QToolButton>

#include <functional>

class QAction;

// The signed-in backend at the toolbar's end, named by host and port, with its menu: "切换后端" goes
// back to the sign-in screen, "退出登录" does so and also forgets the key remembered for the backend.
// Usable while an operation runs: leaving is the way out of a backend that no longer answers.
class BackendMenuButton : public QToolButton {
    Q_OBJECT

public:
    BackendMenuButton(std::function<void()> switchBackend, std::function<void()> signOut, QWidget *parent = nullptr);

    void render(const QString &backendName);

    QAction *switchBackendAction() const { return mSwitchBackend; }
    QAction *signOutAction() const { return mSignOut; }

private:
    QAction *mSwitchBackend;
    QAction *mSignOut;
};
