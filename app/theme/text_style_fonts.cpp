/*
 * Works out which text style a widget has and merges that style's font into the widget's own.
 * Fonts arrive by three paths: setTextStyle() for one widget, applyTextStyleFonts() for the
 * widgets already polished, and the proxy style's polish() for those polished later. All of them
 * find the role with textStyleRoleOf() and set the font in applyTextStyleFont(). The first and
 * last read currentTheme(), while the bulk pass uses the theme it is given.
 */
#include "theme/text_style_fonts.h"

#include "theme/maltrove_style.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

#include <optional>
#include <utility>
#include <vector>

namespace {

const char *const textStyleProperty = "m3Text";

// Indexed by TextStyleRole, so the order must match the enum. setTextStyle() writes these names
// into the property and givenTextStyle() turns them back into roles.
const char *const textStyleNames[textStyleRoleCount] = {
    "displayLarge",  "displayMedium", "displaySmall", "headlineLarge", "headlineMedium",
    "headlineSmall", "titleLarge",    "titleMedium",  "titleSmall",    "bodyLarge",
    "bodyMedium",    "bodySmall",     "labelLarge",   "labelMedium",   "labelSmall",
};

// A name that is not in the table counts as no given style, so the widget falls back to the style
// of its kind.
std::optional<TextStyleRole> givenTextStyle(const QWidget *widget)
{
    const QVariant value = widget->property(textStyleProperty);
    if (!value.isValid())
        return std::nullopt;
    const QString name = value.toString();
    for (int i = 0; i < textStyleRoleCount; ++i) {
        if (name == QLatin1String(textStyleNames[i]))
            return static_cast<TextStyleRole>(i);
    }
    return std::nullopt;
}

bool isReadOnlyTextField(const QWidget *widget)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QPlainTextEdit *>(widget))
        return edit->isReadOnly();
    if (const auto *edit = qobject_cast<const QTextEdit *>(widget))
        return edit->isReadOnly();
    return false;
}

bool isPlainComboBox(const QWidget *widget)
{
    return qobject_cast<const QComboBox *>(widget) && widget->property("m3Combo").toString() == u"plain";
}

// The text style of each kind of control that has one of its own.
std::optional<TextStyleRole> kindTextStyle(const QWidget *widget)
{
    // Subclasses match too, so a QListWidget gets the QListView entry. No class listed derives
    // from another, which is why the order of the entries does not matter.
    static const std::pair<const QMetaObject *, TextStyleRole> kinds[] = {
        {&QPushButton::staticMetaObject, TextStyleRole::labelLarge},
        {&QToolButton::staticMetaObject, TextStyleRole::labelLarge},
        {&QMenu::staticMetaObject, TextStyleRole::labelLarge},
        {&QLineEdit::staticMetaObject, TextStyleRole::bodyLarge},
        {&QPlainTextEdit::staticMetaObject, TextStyleRole::bodyLarge},
        {&QTextEdit::staticMetaObject, TextStyleRole::bodyLarge},
        {&QComboBox::staticMetaObject, TextStyleRole::bodyLarge},
        {&QListView::staticMetaObject, TextStyleRole::bodyLarge},
        {&QTreeView::staticMetaObject, TextStyleRole::bodyLarge},
        {&QTableView::staticMetaObject, TextStyleRole::bodyLarge},
        {&QTabBar::staticMetaObject, TextStyleRole::titleSmall},
        {&QCheckBox::staticMetaObject, TextStyleRole::bodyMedium},
        {&QRadioButton::staticMetaObject, TextStyleRole::bodyMedium},
    };
    const QMetaObject *type = widget->metaObject();
    for (const auto &[kind, role] : kinds) {
        if (type->inherits(kind))
            return role;
    }
    // Tool tips are shown in a label class of Qt's own.
    if (type->inherits(&QLabel::staticMetaObject) && widget->inherits("QTipLabel"))
        return TextStyleRole::bodySmall;
    return std::nullopt;
}

// The role is worked out from the widget's current state on each call. A line edit made read-only
// after polishing keeps its bodyLarge font until a font is next applied, and then gets bodyMedium.
std::optional<TextStyleRole> textStyleRoleOf(const QWidget *widget)
{
    // The most specific description wins: read-only fields and plain pickers over a given style, a given
    // style over the control's kind.
    if (isReadOnlyTextField(widget))
        return TextStyleRole::bodyMedium;
    if (isPlainComboBox(widget))
        return TextStyleRole::titleSmall;
    if (const auto given = givenTextStyle(widget))
        return given;
    return kindTextStyle(widget);
}

void applyTextStyleFont(QWidget *widget, TextStyleRole role, const MaltroveTheme &theme)
{
    const QFont own = widget->font();
    // Attributes set in the style's font win, and the remaining ones are filled in from the
    // widget's own font.
    QFont font = fontForTextStyle(theme, role).resolve(own);
    // The result of resolve() marks just the style's attributes as set. Adding the widget's own
    // mask keeps, say, an italic set on the widget from being treated as inherited and replaced by
    // the parent's value in setFont().
    font.setResolveMask(font.resolveMask() | own.resolveMask());
    // Skipping an unchanged font spares the widget a font change and a new layout. The masks are
    // compared as well because font equality ignores them: a font that merely looks the same
    // through inheritance must still be set explicitly.
    if (font == own && font.resolveMask() == own.resolveMask())
        return;
    widget->setFont(font);
}

void applyTextStyleFont(QWidget *widget, const MaltroveTheme &theme)
{
    if (const auto role = textStyleRoleOf(widget))
        applyTextStyleFont(widget, *role, theme);
}

// Fusion, and each widget's text style font whenever a widget is polished: first shown, or polished again
// by a new style sheet.
class TextStyleFontsStyle final : public QProxyStyle {
public:
    TextStyleFontsStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    using QProxyStyle::polish;
    // Overriding one overload would hide the other polish() functions, hence the using
    // declaration. The base style runs first, so the text style font goes on top of what it sets.
    void polish(QWidget *widget) override
    {
        QProxyStyle::polish(widget);
        applyTextStyleFont(widget, currentTheme());
    }
};

} // namespace

void setTextStyle(QWidget *widget, TextStyleRole role)
{
    widget->setProperty(textStyleProperty, QString::fromLatin1(textStyleNames[static_cast<int>(role)]));
    // The role is looked up again instead of being passed on, so a read-only field or plain combo
    // box keeps its own style although the property now names another.
    applyTextStyleFont(widget, currentTheme());
}

void applyTextStyleFonts(const MaltroveTheme &theme)
{
    // A font change can make a widget rebuild its children, which may delete some of them.
    std::vector<std::pair<QPointer<QWidget>, TextStyleRole>> styled;
    for (QWidget *widget : QApplication::allWidgets()) {
        // Widgets not yet polished get their font in polish(), which reads currentTheme(). They
        // match the others only if `theme` is also the current theme.
        if (!widget->testAttribute(Qt::WA_WState_Polished))
            continue;
        if (const auto role = textStyleRoleOf(widget))
            styled.emplace_back(widget, *role);
    }
    for (const auto &[widget, role] : styled) {
        // The pointer turns null when its widget was deleted by an earlier font change in this
        // loop.
        if (widget)
            applyTextStyleFont(widget, role, theme);
    }
}

QStyle *createTextStyleFontsStyle()
{
    // The style has no parent, so the caller owns it until something such as
    // QApplication::setStyle() takes it over.
    return new TextStyleFontsStyle;
}

bool isTextStyleFontsStyle(const QStyle *style)
{
    // The class has no Q_OBJECT macro, so Qt's own type checks could not tell it from a
    // QProxyStyle. A null style gives false.
    return dynamic_cast<const TextStyleFontsStyle *>(style) != nullptr;
}
