#pragma once

#include <QKeySequence>
#include <QList>

class QAbstractButton;
class QWidget;

// Lets `keys` press `button` from anywhere in `scope`'s window. A key presses the button only when a click
// could: while it is shown and enabled (so it follows the button's enabling rule, and a disabled ancestor
// or an open modal dialog blocks it too). The first key is added to the button's tooltip, after the
// tooltip it has now (or its text).
void addButtonShortcut(QAbstractButton *button, const QList<QKeySequence> &keys, QWidget *scope);
