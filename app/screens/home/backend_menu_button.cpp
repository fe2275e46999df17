/*
 * Shows the backend's name on a tool button whose click opens a menu with two commands. Each
 * command runs a callback given at construction, and render changes only the name.
 */
#include "screens/home/backend_menu_button.h"

#include "theme/material_icons.h"

#include <QAction>
#include <QMenu>

BackendMenuButton::BackendMenuButton(std::function<void()> switchBackend, std::function<void()> signOut,
                                     QWidget *parent)
    : QToolButton(parent)
{
    setIcon(materialIcon(QStringLiteral("dns")));
    setIconSize(QSize(20, 20));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A click anywhere on the button opens the menu; the button has no action of its own.
    setPopupMode(QToolButton::InstantPopup);
    setCursor(Qt::PointingHandCursor);
    // The menu's arrow sits at the end of the button, centred, rather than in its corner.
    setStyleSheet(QStringLiteral("QToolButton { padding-left: 12px; padding-right: 28px; }"
                                 "QToolButton::menu-indicator { subcontrol-origin: padding;"
                                 " subcontrol-position: center right; right: 10px; }"));
    setAccessibleName(QStringLiteral("后端"));
    setToolTip(QStringLiteral("切换后端或退出登录"));
    setAccessibleDescription(QStringLiteral("切换后端或退出登录"));

    // Parented to the button because setMenu does not take ownership.
    auto *menu = new QMenu(this);
    mSwitchBackend = menu->addAction(materialIcon(QStringLiteral("swap_horiz")), QStringLiteral("切换后端"));
    mSignOut = menu->addAction(materialIcon(QStringLiteral("logout")), QStringLiteral("退出登录"));
    connect(mSwitchBackend, &QAction::triggered, this, [action = std::move(switchBackend)] {
        if (action)
            action();
    });
    connect(mSignOut, &QAction::triggered, this, [action = std::move(signOut)] {
        if (action)
            action();
    });
    setMenu(menu);
}

// An empty name falls back to the plain accessible name, which the constructor also sets because a
// first empty render returns early.
void BackendMenuButton::render(const QString &backendName)
{
    if (text() == backendName)
        return;
    setText(backendName);
    setAccessibleName(backendName.isEmpty() ? QStringLiteral("后端") : QStringLiteral("后端 ") + backendName);
}
