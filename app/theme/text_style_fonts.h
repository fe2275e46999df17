#pragma once

#include "theme/maltrove_theme.h"

class QStyle;
class QWidget;

// Text sizes reach the widgets as fonts, not through the style sheet: a new text scale then only changes
// fonts, where a new sheet would re-polish (re-match and re-lay out) every widget of the application.

// Sets a widget's text in `role`, at once and at every later text scale.
void setTextStyle(QWidget *widget, TextStyleRole role);

// Gives every polished widget that has a text style the family, size and weight of that style in `theme`
// (the rest of its font stays its own); the others get theirs when polished. A widget's text style is the
// one given with setTextStyle, else its kind's (buttons, fields, lists, menus, tool tips, ...); widgets
// without one take their parent's font.
void applyTextStyleFonts(const MaltroveTheme &theme);

// The application's base style: Fusion, giving each widget the font of its text style when it is polished.
QStyle *createTextStyleFontsStyle();

// Whether `style` is one made by createTextStyleFontsStyle().
bool isTextStyleFontsStyle(const QStyle *style);
