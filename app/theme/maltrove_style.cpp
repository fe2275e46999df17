/*
 * Gives a Qt Widgets application the colours and fonts of a MaltroveTheme. Colours travel two
 * ways, through the QPalette from paletteForTheme and through one style sheet whose role tokens
 * styleSheetForTheme fills in. Setters such as setButtonVariant tag a widget with a dynamic
 * property, and the sheet's selectors match that text, so the two have to agree. applyTheme ties
 * these together: it grabs the old look, stores the theme that currentTheme() hands out, then sets
 * style, palette, font and sheet before fading the old look away. The widget calls belong on the
 * GUI thread.
 */
#include "theme/maltrove_style.h"

#include "theme/text_style_fonts.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QStyle>
#include <QWidget>

#include <cmath>
#include <map>

namespace {

// These names and the values written under them are matched as plain text by the attribute
// selectors in styleSheetTemplate. Renaming one here alone still compiles, but its rules then
// match no widget.
const char *const buttonProperty = "m3Button";
const char *const surfaceProperty = "m3Surface";
const char *const frameProperty = "m3Frame";
const char *const textColorProperty = "m3Color";

// Style sheet selectors are evaluated at polish time, so a changed property needs a re-polish.
void setStyleProperty(QWidget *widget, const char *name, const char *value)
{
    widget->setProperty(name, QString::fromLatin1(value));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QString cssColor(QColor color)
{
    // name(HexRgb) leaves alpha out, so it serves opaque colours alone. The rgba form writes alpha
    // on the 0 to 255 scale that Qt style sheets accept: 38 % opacity arrives as 97.
    if (color.alpha() == 255) {
        return color.name(QColor::HexRgb);
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// An opaque colour of `overlay` laid over `base` at `opacity`: the state layers of the components.
m3::Argb blend(m3::Argb base, m3::Argb overlay, double opacity)
{
    // The difference is signed, so an overlay darker than the base works too: base 200, overlay
    // 100 and opacity 0.08 give 192. Opacity 0 returns the base and 1 the overlay; the alpha of
    // both inputs is ignored.
    const auto mix = [&](int b, int o) { return static_cast<int>(std::lround(b + (o - b) * opacity)); };
    return m3::argbFromRgb(mix(m3::redFromArgb(base), m3::redFromArgb(overlay)),
                           mix(m3::greenFromArgb(base), m3::greenFromArgb(overlay)),
                           mix(m3::blueFromArgb(base), m3::blueFromArgb(overlay)));
}

// Maps the token names of the style sheet to colours. The container names drop the surface prefix,
// and roles not listed, such as tertiary, cannot be used in the template until they are added. The
// hover and pressed fills are mixed to opaque colours because a :hover rule replaces the button's
// background instead of painting over it; a translucent {primary@8} on a filled button would let
// the parent show through.
std::map<QString, m3::Argb> colorTokens(const MaltroveTheme &theme)
{
    const m3::ColorScheme &s = theme.colorScheme;
    return {
        {"primary", s.primary},
        {"onPrimary", s.onPrimary},
        {"primaryContainer", s.primaryContainer},
        {"onPrimaryContainer", s.onPrimaryContainer},
        {"inversePrimary", s.inversePrimary},
        {"secondary", s.secondary},
        {"onSecondary", s.onSecondary},
        {"secondaryContainer", s.secondaryContainer},
        {"onSecondaryContainer", s.onSecondaryContainer},
        {"error", s.error},
        {"onError", s.onError},
        {"errorContainer", s.errorContainer},
        {"onErrorContainer", s.onErrorContainer},
        {"surface", s.surface},
        {"onSurface", s.onSurface},
        {"onSurfaceVariant", s.onSurfaceVariant},
        {"containerLowest", s.surfaceContainerLowest},
        {"containerLow", s.surfaceContainerLow},
        {"container", s.surfaceContainer},
        {"containerHigh", s.surfaceContainerHigh},
        {"containerHighest", s.surfaceContainerHighest},
        {"inverseSurface", s.inverseSurface},
        {"inverseOnSurface", s.inverseOnSurface},
        {"outline", s.outline},
        {"outlineVariant", s.outlineVariant},
        // Hover (8 %) and pressed (10 %) state layers over the filled containers.
        {"primaryHover", blend(s.primary, s.onPrimary, 0.08)},
        {"primaryPressed", blend(s.primary, s.onPrimary, 0.10)},
        {"secondaryContainerHover", blend(s.secondaryContainer, s.onSecondaryContainer, 0.08)},
        {"secondaryContainerPressed", blend(s.secondaryContainer, s.onSecondaryContainer, 0.10)},
        {"selection", blend(s.surface, s.primary, 0.40)},
    };
}

// The sheet uses {role} and {role@percent} for colours. It holds no fonts: those are set per widget from its
// text style (text_style_fonts.h), so that a new text scale needs no new sheet.
const char *const styleSheetTemplate = R"css(
QMainWindow, QDialog { background-color: {surface}; }
QDialog { background-color: {containerHigh}; }

QToolTip {
  background-color: {inverseSurface}; color: {inverseOnSurface}; border: none; border-radius: 4px;
  padding: 4px 8px;
}

/* Buttons: text style unless marked otherwise. */
QPushButton {
  min-height: 40px; padding: 0px 12px; border: none; border-radius: 20px;
  background-color: transparent; color: {primary};
}
QPushButton:hover { background-color: {primary@8}; }
QPushButton:pressed { background-color: {primary@10}; }
QPushButton:disabled { color: {onSurface@38}; background-color: transparent; }
QPushButton[m3Button="filled"] { background-color: {primary}; color: {onPrimary}; padding: 0px 24px 0px 16px; }
QPushButton[m3Button="filled"]:hover { background-color: {primaryHover}; }
QPushButton[m3Button="filled"]:pressed { background-color: {primaryPressed}; }
QPushButton[m3Button="filled"]:disabled { background-color: {onSurface@12}; color: {onSurface@38}; }
QPushButton[m3Button="tonal"] {
  background-color: {secondaryContainer}; color: {onSecondaryContainer}; padding: 0px 24px 0px 16px;
}
QPushButton[m3Button="tonal"]:hover { background-color: {secondaryContainerHover}; }
QPushButton[m3Button="tonal"]:pressed { background-color: {secondaryContainerPressed}; }
QPushButton[m3Button="tonal"]:disabled { background-color: {onSurface@12}; color: {onSurface@38}; }
QPushButton[m3Button="outlined"] {
  border: 1px solid {outline}; min-height: 38px; color: {primary}; padding: 0px 23px 0px 15px;
}
QPushButton[m3Button="outlined"]:hover { background-color: {primary@8}; }
QPushButton[m3Button="outlined"]:pressed { background-color: {primary@10}; }
QPushButton[m3Button="outlined"]:disabled { border-color: {onSurface@12}; color: {onSurface@38}; }
QPushButton[m3Button="chip"] {
  border: 1px solid {outline}; border-radius: 8px; min-height: 30px; padding: 0px 15px 0px 7px;
  color: {onSurface};
}
QPushButton[m3Button="chip"]:hover { background-color: {onSurface@8}; }
QPushButton[m3Button="chip"]:disabled { border-color: {onSurface@12}; color: {onSurface@38}; }
QPushButton[m3Button="snackBarAction"] { color: {inversePrimary}; }
QPushButton[m3Button="snackBarAction"]:hover { background-color: {inversePrimary@8}; }
/* The keyboard's place: a 3 px ring in the secondary colour, taken from the padding so nothing moves. */
QPushButton:focus { border: 3px solid {secondary}; min-height: 34px; padding: 0px 9px; outline: none; }
QPushButton[m3Button="filled"]:focus, QPushButton[m3Button="tonal"]:focus, QPushButton[m3Button="outlined"]:focus {
  padding: 0px 21px 0px 13px;
}
QPushButton[m3Button="outlined"]:focus { min-height: 34px; }
/* On a filled button the ring would vanish in the fill: there it is the container colour. */
QPushButton[m3Button="filled"]:focus { border-color: {primaryContainer}; }
QPushButton[m3Button="chip"]:focus { min-height: 26px; padding: 0px 13px 0px 5px; }

/* Icon buttons: 40 x 40 with a 24 px icon. */
QToolButton {
  border: none; border-radius: 20px; padding: 8px; background-color: transparent; color: {onSurfaceVariant};
}
QToolButton:hover { background-color: {onSurfaceVariant@8}; }
QToolButton:pressed { background-color: {onSurfaceVariant@10}; }
QToolButton:disabled { background-color: transparent; }
QToolButton:focus { border: 3px solid {secondary}; padding: 5px; }
QToolButton[m3Button="filledIcon"] { background-color: {primary}; }
QToolButton[m3Button="filledIcon"]:hover { background-color: {primaryHover}; }
QToolButton[m3Button="filledIcon"]:pressed { background-color: {primaryPressed}; }
QToolButton[m3Button="filledIcon"]:disabled { background-color: {onSurface@12}; }
QToolButton[m3Button="tonalIcon"] { background-color: {secondaryContainer}; }
QToolButton[m3Button="tonalIcon"]:hover { background-color: {secondaryContainerHover}; }
QToolButton[m3Button="tonalIcon"]:disabled { background-color: {onSurface@12}; }

/* Segmented button: outlined segments, the selected one in the secondary container colour. */
QToolButton[m3Segment] {
  border: 1px solid {outline}; border-radius: 0px; border-left: none; min-height: 38px; padding: 0px 12px;
  color: {onSurface};
}
QToolButton[m3Segment="first"], QToolButton[m3Segment="only"] {
  border-left: 1px solid {outline}; border-top-left-radius: 20px; border-bottom-left-radius: 20px;
}
QToolButton[m3Segment="last"], QToolButton[m3Segment="only"] {
  border-top-right-radius: 20px; border-bottom-right-radius: 20px;
}
QToolButton[m3Segment]:hover { background-color: {onSurface@8}; }
QToolButton[m3Segment]:checked { background-color: {secondaryContainer}; color: {onSecondaryContainer}; }
QToolButton[m3Segment]:checked:hover { background-color: {secondaryContainerHover}; }
QToolButton[m3Segment]:disabled { border-color: {onSurface@12}; color: {onSurface@38}; }
QToolButton[m3Segment]:checked:disabled { background-color: {onSurface@12}; }

/* Outlined text fields. */
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox {
  border: 1px solid {outline}; border-radius: 4px; padding: 8px 12px;
  background-color: transparent; color: {onSurface};
  selection-background-color: {selection}; selection-color: {onSurface};
}
QLineEdit:hover, QPlainTextEdit:hover, QTextEdit:hover, QComboBox:hover { border-color: {onSurface}; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus {
  border: 2px solid {primary}; padding: 7px 11px;
}
QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled, QComboBox:disabled {
  border-color: {onSurface@12}; color: {onSurface@38};
}
QLineEdit[readOnly="true"], QPlainTextEdit[readOnly="true"], QTextEdit[readOnly="true"] {
  border: none; padding: 0px;
}
*[m3Field="inner"], *[m3Field="inner"]:hover, *[m3Field="inner"]:focus, *[m3Field="inner"]:disabled {
  border: none; padding: 0px; background-color: transparent;
}
QComboBox { padding: 6px 12px; }
QComboBox:focus { padding: 5px 11px; }
QComboBox[m3Combo="plain"], QComboBox[m3Combo="plain"]:hover, QComboBox[m3Combo="plain"]:focus {
  border: none; padding: 4px 8px; background-color: transparent;
}
QComboBox[m3Combo="plain"]:focus { border: 2px solid {secondary}; padding: 2px 6px; }
QComboBox[m3Combo="plain"]:disabled { color: {onSurface@38}; }
QComboBox QAbstractItemView {
  background-color: {container}; color: {onSurface}; border: none; padding: 8px 0px; outline: 0px;
  selection-background-color: {secondaryContainer}; selection-color: {onSecondaryContainer};
}

/* Lists and menus. */
QListView, QListWidget, QTreeView, QTableView {
  background-color: transparent; border: none; outline: 0px;
}
QListView::item, QListWidget::item { padding: 8px 12px; border-radius: 8px; }
QListView::item:hover, QListWidget::item:hover { background-color: {onSurface@8}; }
QListView::item:selected, QListWidget::item:selected {
  background-color: {secondaryContainer}; color: {onSecondaryContainer};
}
QMenu { background-color: {container}; border: none; border-radius: 4px; padding: 8px 0px; }
QMenu::item { padding: 8px 24px 8px 12px; color: {onSurface}; }
QMenu::item:selected { background-color: {onSurface@8}; }
QMenu::item:disabled { color: {onSurface@38}; }
QMenu::separator { height: 1px; background: {outlineVariant}; margin: 8px 0px; }

/* Tabs. */
QTabWidget::pane { border: none; border-top: 1px solid {outlineVariant}; }
QTabBar::tab {
  padding: 10px 16px; color: {onSurfaceVariant}; background: transparent; border: none;
  border-bottom: 3px solid transparent;
}
QTabBar::tab:hover { background-color: {onSurface@8}; }
QTabBar::tab:selected { color: {primary}; border-bottom: 3px solid {primary}; }
QTabBar::tab:disabled { color: {onSurface@38}; }

/* Scroll bars: a thin rounded thumb on a faint track. */
QScrollBar:vertical { background: {onSurface@5}; width: 10px; margin: 0px; border: none; }
QScrollBar:horizontal { background: {onSurface@5}; height: 10px; margin: 0px; border: none; }
QScrollBar::handle:vertical { background: {onSurfaceVariant@45}; min-height: 32px; border-radius: 3px; margin: 2px; }
QScrollBar::handle:horizontal { background: {onSurfaceVariant@45}; min-width: 32px; border-radius: 3px; margin: 2px; }
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: {onSurfaceVariant@70}; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QAbstractScrollArea::corner { background: transparent; }

QProgressBar {
  background-color: {secondaryContainer}; border: none; border-radius: 2px; max-height: 4px; text-align: center;
}
QProgressBar::chunk { background-color: {primary}; border-radius: 2px; }

QCheckBox, QRadioButton { spacing: 8px; }

/* Surfaces, frames, text roles. */
*[m3Surface="surface"] { background-color: {surface}; color: {onSurface}; }
*[m3Surface="containerLowest"] { background-color: {containerLowest}; color: {onSurface}; }
*[m3Surface="containerLow"] { background-color: {containerLow}; color: {onSurface}; }
*[m3Surface="container"] { background-color: {container}; color: {onSurface}; }
*[m3Surface="containerHigh"] { background-color: {containerHigh}; color: {onSurface}; }
*[m3Surface="containerHighest"] { background-color: {containerHighest}; color: {onSurface}; }
*[m3Surface="inverse"] { background-color: {inverseSurface}; color: {inverseOnSurface}; border-radius: 4px; }
*[m3Surface="primaryContainer"] { background-color: {primaryContainer}; color: {onPrimaryContainer}; }
*[m3Surface="secondaryContainer"] { background-color: {secondaryContainer}; color: {onSecondaryContainer}; }
*[m3Surface="errorContainer"] { background-color: {errorContainer}; color: {onErrorContainer}; }
*[m3Frame="outlined"] { border: 1px solid {outlineVariant}; border-radius: 12px; }
*[m3Frame="outlinedSelected"] { border: 1px solid {primary}; border-radius: 12px; background-color: {primary@8}; }
*[m3Color="onSurface"] { color: {onSurface}; }
*[m3Color="onSurfaceVariant"] { color: {onSurfaceVariant}; }
*[m3Color="primary"] { color: {primary}; }
*[m3Color="onPrimary"] { color: {onPrimary}; }
*[m3Color="error"] { color: {error}; }
*[m3Color="inverseOnSurface"] { color: {inverseOnSurface}; }
*[m3Color="outline"] { color: {outline}; }
*[m3Color]:disabled { color: {onSurface@38}; }
)css";

MaltroveTheme &appliedTheme()
{
    // Starts out from the default workspace preferences on first use, so currentTheme() has a full
    // theme to return even before applyTheme has run.
    static MaltroveTheme theme = themeForWorkspacePreferences(WorkspacePreferences::defaults());
    return theme;
}

} // namespace

void setButtonVariant(QWidget *button, ButtonVariant variant)
{
    // Indexed by the enum's value, so the order here has to follow ButtonVariant and a new
    // enumerator needs its own entry, or the lookup runs past the end. The values text and icon
    // have no rule of their own in the sheet: such buttons keep the plain QPushButton and
    // QToolButton rules.
    static const char *const names[] = {"filled",     "tonal",     "outlined", "text",          "icon",
                                        "filledIcon", "tonalIcon", "chip",     "snackBarAction"};
    setStyleProperty(button, buttonProperty, names[static_cast<int>(variant)]);
}

void setSurfaceRole(QWidget *widget, SurfaceRole role)
{
    static const char *const names[] = {
        "surface",          "containerLowest", "containerLow",     "container",          "containerHigh",
        "containerHighest", "inverse",         "primaryContainer", "secondaryContainer", "errorContainer"};
    // A plain QWidget does not paint a style sheet background without this attribute, so the role
    // would change its text colour and leave the fill missing.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    setStyleProperty(widget, surfaceProperty, names[static_cast<int>(role)]);
}

void setFrameVariant(QWidget *widget, FrameVariant variant)
{
    // Needed here as well, since outlinedSelected fills the frame with a tint of the primary
    // colour besides drawing its border.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    setStyleProperty(widget, frameProperty, variant == FrameVariant::outlined ? "outlined" : "outlinedSelected");
}

void setTextColorRole(QWidget *widget, TextColorRole role)
{
    // Follows the order of TextColorRole. The colour holds while the widget is enabled; the
    // sheet's last rule turns a widget with this property to onSurface at 38 % once it is
    // disabled.
    static const char *const names[] = {"onSurface", "onSurfaceVariant", "primary", "onPrimary",
                                        "error",     "inverseOnSurface", "outline"};
    setStyleProperty(widget, textColorProperty, names[static_cast<int>(role)]);
}

QColor qcolor(m3::Argb argb)
{
    // fromRgba takes the alpha from the top byte, whereas the QColor constructor for a QRgb
    // ignores it. A ColorScheme field left at its initial 0 therefore comes out fully transparent,
    // not black.
    return QColor::fromRgba(argb);
}

QColor withOpacity(m3::Argb argb, double opacity)
{
    QColor color = QColor::fromRgba(argb);
    // Replaces the alpha of argb instead of scaling it. Opacity is a fraction from 0 to 1: 0.12
    // gives 30.6, rounded to 31.
    color.setAlpha(static_cast<int>(std::lround(opacity * 255.0)));
    return color;
}

QFont fontForTextStyle(const MaltroveTheme &theme, TextStyleRole role)
{
    QFont font(QString::fromLatin1(maltroveTextFontFamily));
    // The size is in pixels and rounded to a whole one, so a small change of the text scale can
    // leave a role's font as it was.
    font.setPixelSize(static_cast<int>(std::lround(theme.fontSize(role))));
    const auto &style = theme.textTheme[role];
    // A role without an entry in the text theme falls back to weight 400. The cast passes the
    // number on unchanged, which relies on QFont::Weight using the same 100 to 900 scale.
    font.setWeight(static_cast<QFont::Weight>(style ? style->fontWeight : 400));
    return font;
}

QPalette paletteForTheme(const MaltroveTheme &theme)
{
    const m3::ColorScheme &s = theme.colorScheme;
    QPalette palette;
    // Without a colour group, setColor writes the active, inactive and disabled groups alike. The
    // disabled colours must therefore be set after these calls, or they would be overwritten.
    const auto setAll = [&](QPalette::ColorRole role, QColor color) { palette.setColor(role, color); };
    setAll(QPalette::Window, qcolor(theme.scaffoldBackgroundColor));
    setAll(QPalette::WindowText, qcolor(s.onSurface));
    setAll(QPalette::Base, qcolor(s.surface));
    setAll(QPalette::AlternateBase, qcolor(s.surfaceContainerLow));
    setAll(QPalette::Text, qcolor(s.onSurface));
    setAll(QPalette::PlaceholderText, qcolor(s.onSurfaceVariant));
    setAll(QPalette::Button, qcolor(s.surfaceContainerLow));
    setAll(QPalette::ButtonText, qcolor(s.onSurface));
    setAll(QPalette::BrightText, qcolor(s.error));
    // The same 40 % mix as the {selection} token, so selected text looks alike whether the palette
    // or the sheet paints it; change both together.
    setAll(QPalette::Highlight, qcolor(blend(s.surface, s.primary, 0.40)));
    setAll(QPalette::HighlightedText, qcolor(s.onSurface));
    setAll(QPalette::ToolTipBase, qcolor(s.inverseSurface));
    setAll(QPalette::ToolTipText, qcolor(s.inverseOnSurface));
    setAll(QPalette::Link, qcolor(s.primary));
    setAll(QPalette::LinkVisited, qcolor(s.tertiary));
    setAll(QPalette::Light, qcolor(s.surfaceContainerLowest));
    setAll(QPalette::Midlight, qcolor(s.outlineVariant));
    setAll(QPalette::Mid, qcolor(s.outline));
    setAll(QPalette::Dark, qcolor(s.onSurfaceVariant));
    setAll(QPalette::Shadow, qcolor(s.shadow));
    // Disabled content is the on-surface colour at 38 %, as in every Material component.
    const QColor disabled = withOpacity(s.onSurface, 0.38);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    palette.setColor(QPalette::Disabled, QPalette::Button, withOpacity(s.onSurface, 0.12));
    return palette;
}

QString styleSheetForTheme(const MaltroveTheme &theme)
{
    const QString sheet = QString::fromLatin1(styleSheetTemplate);
    const auto colors = colorTokens(theme);
    // Matches a brace directly followed by letters, an optional @number and the closing brace. The
    // braces of the rules themselves have a space or line break after them and stay as they are.
    // {onSurface@38} captures onSurface and 38; {outline} leaves the second group empty.
    static const QRegularExpression token(QStringLiteral("\\{([A-Za-z]+)(?:@(\\d+))?\\}"));
    QString out;
    out.reserve(sheet.size() + sheet.size() / 4);
    qsizetype last = 0;
    auto it = token.globalMatch(sheet);
    while (it.hasNext()) {
        const auto match = it.next();
        // Copies the text between the previous token and this one. Since last moves on before the
        // lookup, a name without a colour is dropped from the output and its braces do not reach
        // the style sheet parser.
        out += QStringView(sheet).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const auto found = colors.find(match.captured(1));
        if (found == colors.end()) {
            continue; // not a token (cannot happen with the template above)
        }
        const QString percent = match.captured(2);
        // Without a percentage the role's own colour is written. With one, {primary@8} becomes
        // 0.08, an alpha of 20 out of 255, and so an rgba() text.
        out +=
            cssColor(percent.isEmpty() ? qcolor(found->second) : withOpacity(found->second, percent.toInt() / 100.0));
    }
    out += QStringView(sheet).mid(last);
    return out;
}

// The reference is to the one stored theme, which applyTheme overwrites; take a copy to compare
// old and new values.
const MaltroveTheme &currentTheme()
{
    return appliedTheme();
}

namespace {

// Lays a snapshot of the window's old look over it and fades the snapshot out.
void crossFade(QWidget *window, const QPixmap &snapshot)
{
    // The window owns the label, and the label owns the effect and the animation, so destroying
    // the window in mid-fade takes them along.
    auto *overlay = new QLabel(window);
    // Clicks go through to the controls underneath while the old picture is still fading.
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setPixmap(snapshot);
    // Set once: a window resized during the fade keeps an overlay of the old size until it ends.
    overlay->setGeometry(window->rect());
    overlay->raise();
    overlay->show();
    auto *effect = new QGraphicsOpacityEffect(overlay);
    effect->setOpacity(1.0);
    overlay->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", overlay);
    fade->setDuration(themeTransitionMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InOutCubic);
    // Deleting the overlay also deletes the animation, its child. deleteLater waits until control
    // is back in the event loop, so the animation is not destroyed while it is still emitting
    // finished.
    QObject::connect(fade, &QPropertyAnimation::finished, overlay, &QObject::deleteLater);
    fade->start();
}

} // namespace

void applyTheme(QApplication &application, const MaltroveTheme &theme)
{
    // Compared with the application's palette while that still holds the old colours, so it must
    // be built before anything below changes them.
    const QPalette palette = paletteForTheme(theme);
    // Only new colours are faded over; a new text size alone is shown at once (grabbing every window for
    // the fade would cost a whole extra frame on each press of the size buttons).
    const bool newColours = palette != QApplication::palette();
    std::vector<std::pair<QPointer<QWidget>, QPixmap>> snapshots;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // Windows left out here change their look at once. Hidden, minimised and empty ones have
        // nothing on screen to fade; tooltips and popups are left out by their window type.
        if (newColours && window->isVisible() && !window->isMinimized() && window->windowType() != Qt::ToolTip
            && window->windowType() != Qt::Popup && !window->size().isEmpty()) {
            // grab() renders the window now, so this loop has to finish before the theme, style or
            // palette changes.
            snapshots.emplace_back(window, window->grab());
        }
    }

    // Stored before the style, palette and sheet are set, so that code run by those changes
    // already reads the new theme from currentTheme().
    appliedTheme() = theme;
    // Fusion draws every control from the palette and honours the style sheet fully; the style around it
    // gives each widget its text style's font when polished. Once a sheet is set, the application's style
    // is the sheet's own wrapper around that base: replacing it again would only polish every widget once
    // more.
    if (application.styleSheet().isEmpty() && !isTextStyleFontsStyle(application.style()))
        application.setStyle(createTextStyleFontsStyle());
    // Colours of styled containers (snack bars, banners) reach the labels inside them.
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
    // Skipped for a mere change of text size, as setting the palette sends the application's
    // widgets through a palette change.
    if (newColours)
        QApplication::setPalette(palette);
    // Set on each call, since the text size can change with the palette untouched.
    QApplication::setFont(fontForTextStyle(theme, TextStyleRole::bodyMedium));
    // The sheet carries colours only: a new text size keeps it, so no widget is polished again.
    const QString sheet = styleSheetForTheme(theme);
    if (sheet != application.styleSheet())
        application.setStyleSheet(sheet);
    // Runs even when palette and sheet were left alone: the sheet then causes no polishing, so a
    // new text size has to reach the fonts this way.
    applyTextStyleFonts(theme);

    // Comes last, because an overlay has to lie over a window that already has its new look. The
    // QPointer is null for a window destroyed since the grab, which is passed over; without new
    // colours the list is empty.
    for (auto &[window, snapshot] : snapshots) {
        if (window) {
            crossFade(window, snapshot);
        }
    }
}
