#pragma once

#include "theme/maltrove_theme.h"
#include "theme/text_style_fonts.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

// Family of all UI text.
inline constexpr const char *maltroveTextFontFamily = "Noto Sans CJK SC";
// Length of the cross-fade when the theme changes while windows are shown.
inline constexpr int themeTransitionMs = 200;

// Component looks of the generated style sheet. Widgets opt in with the setters below; unmarked
// push buttons look like text buttons (the dialog action style) and unmarked tool buttons like
// standard icon buttons.
enum class ButtonVariant { filled, tonal, outlined, text, icon, filledIcon, tonalIcon, chip, snackBarAction };
enum class SurfaceRole {
    surface,
    containerLowest,
    containerLow,
    container,
    containerHigh,
    containerHighest,
    inverse,
    primaryContainer,
    secondaryContainer,
    errorContainer,
};
enum class FrameVariant { outlined, outlinedSelected };
enum class TextColorRole { onSurface, onSurfaceVariant, primary, onPrimary, error, inverseOnSurface, outline };

void setButtonVariant(QWidget *button, ButtonVariant variant);
// Also turns on styled backgrounds for plain QWidget containers.
void setSurfaceRole(QWidget *widget, SurfaceRole role);
void setFrameVariant(QWidget *widget, FrameVariant variant);
void setTextColorRole(QWidget *widget, TextColorRole role);

QColor qcolor(m3::Argb argb);
QColor withOpacity(m3::Argb argb, double opacity);

// The text font of a style at the theme's scale.
QFont fontForTextStyle(const MaltroveTheme &theme, TextStyleRole role);
QPalette paletteForTheme(const MaltroveTheme &theme);
// One style sheet for the whole application: colours and shapes. Fonts come from the text styles.
QString styleSheetForTheme(const MaltroveTheme &theme);

// The theme applied last (the default light theme before the first apply).
const MaltroveTheme &currentTheme();
// Applies palette, font, style sheet and every widget's text style font to the application. New colours
// cross-fade shown windows from a snapshot of their old look over themeTransitionMs; a new text size alone
// and windows not shown take effect at once.
void applyTheme(QApplication &application, const MaltroveTheme &theme);
