#pragma once

class QWidget;

// The main window's size and position are remembered between runs in the user's settings file (the one
// the application keeps its workspace preferences in), under "window".

// Gives `window` the size and position saved last; false when none is saved or it cannot be used, and the
// window then keeps its own. A position off every screen is brought back onto one.
bool restoreWindowGeometry(QWidget &window);
void saveWindowGeometry(const QWidget &window);
