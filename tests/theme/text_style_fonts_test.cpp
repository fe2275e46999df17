/*
 * Checks that widgets carry the font of their text style at whatever scale the theme is applied.
 * The first test builds one widget per row of a table, applies the theme at three scales and
 * compares the fonts after each step; the second follows fonts through a colour change, later
 * property changes and a dialog opened afterwards. Both use one helper that works out the expected
 * font from a role and a scale. The theme sits on the application object, which the tests share,
 * so the fixture puts it back to light at scale 1.0 around each of them.
 */
#include "theme/maltrove_style.h"

#include "run_task.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The layout mode is fixed to single, so themes made here differ in colour mode and scale alone.
MaltroveTheme themeOf(WorkspaceColorMode mode, double scale)
{
    return themeForWorkspacePreferences(WorkspacePreferences(WorkspaceLayoutMode::single, scale, mode));
}

struct StyledWidget {
    // Goes into failure messages and has no part in the checks.
    const char *what;
    // Returns a new widget without a parent. The caller must put it into a layout whose widget
    // will own it.
    std::function<QWidget *()> make;
    // The role the font must follow once the widget is polished, which can differ from a role
    // given through setTextStyle.
    TextStyleRole expected;
};

// The label has no parent yet; adding it to an installed layout gives it an owner.
QLabel *labelIn(TextStyleRole role)
{
    auto *label = new QLabel(QStringLiteral("文字"));
    setTextStyle(label, role);
    return label;
}

// Every text style given to a label, and the controls whose kind carries a style of its own, with the
// cases where a more specific description wins.
std::vector<StyledWidget> styledWidgets()
{
    std::vector<StyledWidget> rows;
    // The cast needs the roles to be numbered from 0 without gaps up to textStyleRoleCount.
    for (int i = 0; i < textStyleRoleCount; ++i) {
        const auto role = static_cast<TextStyleRole>(i);
        // The role is captured by value because the factory runs after this loop has ended.
        rows.push_back({"label with a given style", [role] { return labelIn(role); }, role});
    }
    // Generic because QLineEdit and QPlainTextEdit have no common base with setReadOnly. It gives
    // titleLarge on purpose while its rows expect bodyMedium, which proves that read-only wins
    // over a given style.
    const auto readOnly = [](auto *edit) {
        edit->setReadOnly(true);
        setTextStyle(edit, TextStyleRole::titleLarge);
        return edit;
    };
    rows.insert(rows.end(), {
        {"push button", [] { return new QPushButton(QStringLiteral("确定")); }, TextStyleRole::labelLarge},
        {"push button with a given style",
         [] {
             auto *button = new QPushButton(QStringLiteral("确定"));
             setTextStyle(button, TextStyleRole::titleLarge);
             return button;
         },
         TextStyleRole::titleLarge},
        {"tool button", [] { return new QToolButton; }, TextStyleRole::labelLarge},
        {"line edit", [] { return new QLineEdit; }, TextStyleRole::bodyLarge},
        {"read-only line edit", [=] { return readOnly(new QLineEdit); }, TextStyleRole::bodyMedium},
        {"read-only plain text edit", [=] { return readOnly(new QPlainTextEdit); }, TextStyleRole::bodyMedium},
        {"combo box", [] { return new QComboBox; }, TextStyleRole::bodyLarge},
        {"plain combo box",
         [] {
             auto *combo = new QComboBox;
             // Same widget kind as the row before, which expects bodyLarge; the property alone
             // must move it to titleSmall.
             combo->setProperty("m3Combo", QStringLiteral("plain"));
             return combo;
         },
         TextStyleRole::titleSmall},
        {"list", [] { return new QListWidget; }, TextStyleRole::bodyLarge},
        {"check box", [] { return new QCheckBox(QStringLiteral("记住")); }, TextStyleRole::bodyMedium},
        {"tab bar", [] { return new QTabBar; }, TextStyleRole::titleSmall},
        {"plain label (the application's font)", [] { return new QLabel(QStringLiteral("文字")); },
         TextStyleRole::bodyMedium},
    });
    return rows;
}

// The size is worked out from the role's fallback size and not taken from fontForTextStyle, so a
// scaling error there would show. A fallback size of 14 at 1.3 gives 18.2 and so 18 pixels; at
// 0.85 it gives 11.9 and so 12.
void expectStyleFont(const QWidget *widget, TextStyleRole role, double scale, const char *what)
{
    const MaltroveTheme theme = themeOf(WorkspaceColorMode::light, scale);
    const QFont expected = fontForTextStyle(theme, role);
    EXPECT_EQ(widget->font().pixelSize(), std::lround(textStyleFallbackSize(role) * scale))
        << what << " at " << scale;
    EXPECT_EQ(widget->font().weight(), expected.weight()) << what;
    // QFont::family() gives the requested family, so this holds even where that font is not
    // installed.
    EXPECT_EQ(widget->font().family(), QString::fromLatin1(maltroveTextFontFamily)) << what;
}

// Applies the same theme before and after a test, so one that ends at another scale or in dark
// does not affect the next in this process.
class TextStyleFonts : public testing::Test {
protected:
    void SetUp() override { applyTheme(*qApp, themeOf(WorkspaceColorMode::light, 1.0)); }
    void TearDown() override { applyTheme(*qApp, themeOf(WorkspaceColorMode::light, 1.0)); }
};

} // namespace

// A size press gives every widget its text style at the new size and changes nothing else: the same style
// object, palette and sheet, and no widget is polished again.
TEST_F(TextStyleFonts, ASizePressGivesEveryStyleItsNewSizeAndNothingElse)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    const auto rows = styledWidgets();
    std::vector<QWidget *> widgets;
    for (const auto &row : rows) {
        // Widgets and rows share an index, which the checks below rely on. The layout hands
        // ownership to the window.
        widgets.push_back(row.make());
        layout->addWidget(widgets.back());
    }
    auto *menu = new QMenu(&window);
    // The menu is never opened, so showing the window does not polish it; this call does.
    menu->ensurePolished();
    window.show();
    ASSERT_TRUE(testsupport::runUntil([&] { return window.isVisible(); }));

    // Kept as a pointer, so the later comparison asks for the same style object and not merely an
    // equal one.
    const QStyle *style = QApplication::style();
    const QPalette palette = QApplication::palette();
    const QString sheet = qApp->styleSheet();
    int styleChanges = 0;
    // Writes to the test's counter through a pointer and returns false, so the widgets still
    // receive their events.
    struct StyleChangeCounter : QObject {
        int *count;
        explicit StyleChangeCounter(int *c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::StyleChange)
                ++*count;
            return false;
        }
    } counter(&styleChanges);
    // Installed after the window is shown, so events from the first polish are not counted. The
    // menu is not watched.
    for (QWidget *widget : widgets)
        widget->installEventFilter(&counter);

    // Grows, shrinks and grows again. If sizes built on one another, 0.85 after 1.3 would come out
    // as 1.105.
    for (double scale : {1.3, 0.85, 1.1}) {
        applyTheme(*qApp, themeOf(WorkspaceColorMode::light, scale));
        // The application's font reaches the windows from the event loop.
        QApplication::processEvents();
        for (std::size_t i = 0; i < rows.size(); ++i)
            expectStyleFont(widgets[i], rows[i].expected, scale, rows[i].what);
        expectStyleFont(menu, TextStyleRole::labelLarge, scale, "menu");
    }
    EXPECT_EQ(QApplication::style(), style);
    EXPECT_EQ(QApplication::palette(), palette);
    EXPECT_EQ(qApp->styleSheet(), sheet);
    EXPECT_EQ(styleChanges, 0);
}

// The size stays when widgets are polished again or made later: a colour change after a size press, a
// style set on a widget after it, a window opened after it.
TEST_F(TextStyleFonts, TheNewSizeSurvivesLaterPolishing)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *title = labelIn(TextStyleRole::titleLarge);
    auto *button = new QPushButton(QStringLiteral("确定"));
    auto *italic = labelIn(TextStyleRole::bodySmall);
    // The label's own setting is the slant. Its size must still follow the theme, so both are
    // checked after the scale changes.
    QFont own = italic->font();
    own.setItalic(true);
    italic->setFont(own);
    layout->addWidget(title);
    layout->addWidget(button);
    layout->addWidget(italic);
    window.show();
    ASSERT_TRUE(testsupport::runUntil([&] { return window.isVisible(); }));

    applyTheme(*qApp, themeOf(WorkspaceColorMode::light, 1.3));
    EXPECT_TRUE(italic->font().italic()) << "a widget's own font settings stay";
    // The scale stays at 1.3 and just the colour mode changes, so a lost size can come only from
    // applying the theme again.
    applyTheme(*qApp, themeOf(WorkspaceColorMode::dark, 1.3));
    expectStyleFont(title, TextStyleRole::titleLarge, 1.3, "label after a colour change");
    expectStyleFont(button, TextStyleRole::labelLarge, 1.3, "button after a colour change");
    expectStyleFont(italic, TextStyleRole::bodySmall, 1.3, "italic label after a colour change");
    EXPECT_TRUE(italic->font().italic());

    // No applyTheme follows these two calls, so the fonts must survive the widget-level changes by
    // themselves.
    setTextColorRole(title, TextColorRole::primary);
    setButtonVariant(button, ButtonVariant::filled);
    expectStyleFont(title, TextStyleRole::titleLarge, 1.3, "label with a colour role set later");
    expectStyleFont(button, TextStyleRole::labelLarge, 1.3, "button with a variant set later");

    // Built after the last applyTheme, so its widgets must pick up 1.3 when they are first
    // polished.
    QDialog dialog;
    auto *dialogLayout = new QVBoxLayout(&dialog);
    auto *heading = labelIn(TextStyleRole::headlineSmall);
    auto *field = new QLineEdit;
    auto *action = new QPushButton(QStringLiteral("取消"));
    dialogLayout->addWidget(heading);
    dialogLayout->addWidget(field);
    dialogLayout->addWidget(action);
    dialog.show();
    ASSERT_TRUE(testsupport::runUntil([&] { return dialog.isVisible(); }));
    expectStyleFont(heading, TextStyleRole::headlineSmall, 1.3, "heading of a later dialog");
    expectStyleFont(field, TextStyleRole::bodyLarge, 1.3, "field of a later dialog");
    expectStyleFont(action, TextStyleRole::labelLarge, 1.3, "button of a later dialog");
}
