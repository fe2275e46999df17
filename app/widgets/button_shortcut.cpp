/*
 * Writes the first key into the button's tooltip, then gives the scope one window-wide shortcut
 * per key, each ending in a click on the button.
 */
#include "widgets/button_shortcut.h"

#include <QAbstractButton>
#include <QPointer>
#include <QShortcut>

void addButtonShortcut(QAbstractButton *button, const QList<QKeySequence> &keys, QWidget *scope)
{
    if (keys.isEmpty())
        return;
    const QString text = button->toolTip().isEmpty() ? button->text() : button->toolTip();
    button->setToolTip(QStringLiteral("%1 (%2)").arg(text, keys.front().toString(QKeySequence::NativeText)));
    QPointer<QAbstractButton> target(button);
    for (const QKeySequence &key : keys) {
        auto *shortcut = new QShortcut(key, scope);
        shortcut->setContext(Qt::WindowShortcut);
        // The button as context object ends the connection with it, though the shortcut itself
        // belongs to the scope.
        QObject::connect(shortcut, &QShortcut::activated, button, [target] {
            if (target && target->isVisible() && target->isEnabled())
                target->click();
        });
    }
}
