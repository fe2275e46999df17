/*
 * Tests how a theme reaches Qt: as style sheet, palette, font and icon pixels, and through
 * `applyTheme`, which changes the running application and may fade its shown windows from the old
 * look to the new. The theme is state shared by the whole process, read back through
 * `currentTheme` and QApplication, so the tests that apply one go back to the light theme at their
 * end. What was drawn is judged by reading pixels from rendered images.
 */
#include "theme/maltrove_style.h"
#include "theme/material_icons.h"

#include "run_task.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>

#include <cmath>

namespace {

MaltroveTheme themeOf(WorkspaceColorMode mode, double scale = 1.0)
{
    return themeForWorkspacePreferences(WorkspacePreferences(WorkspaceLayoutMode::single, scale, mode));
}

// A Qt message handler is a plain function that cannot capture anything, so it collects into this
// shared list, which has to be cleared before each use.
QStringList styleSheetWarnings;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg) {
        styleSheetWarnings << message;
    }
}

} // namespace

TEST(MaltroveStyle, StyleSheetHasNoLeftoverTokensAndParses)
{
    for (auto mode : {WorkspaceColorMode::light, WorkspaceColorMode::dark}) {
        const QString sheet = styleSheetForTheme(themeOf(mode));
        // Finds tokens of the form {name}, {font:name} or either with @ and digits before the
        // closing brace. An ordinary rule block does not match, because its colons, semicolons or
        // spaces break the pattern.
        EXPECT_FALSE(sheet.contains(QRegularExpression("\\{(font:)?[A-Za-z]+(@\\d+)?\\}"))) << sheet.toStdString();
        EXPECT_FALSE(sheet.contains('@'));
        // Qt reports a sheet it cannot parse as a warning when a widget is polished with it.
        styleSheetWarnings.clear();
        const auto previous = qInstallMessageHandler(collectWarnings);
        QPushButton button("x");
        button.setStyleSheet(sheet);
        // Polishing otherwise waits until the widget is first shown, which never happens here;
        // this forces it while the handler is still installed.
        button.ensurePolished();
        qInstallMessageHandler(previous);
        EXPECT_TRUE(styleSheetWarnings.isEmpty()) << styleSheetWarnings.join('\n').toStdString();
    }
}

TEST(MaltroveStyle, PaletteCarriesTheSchemeRoles)
{
    const MaltroveTheme theme = themeOf(WorkspaceColorMode::dark);
    const QPalette palette = paletteForTheme(theme);
    EXPECT_EQ(palette.color(QPalette::Window), QColor(0, 0, 0));
    EXPECT_EQ(palette.color(QPalette::WindowText), QColor(255, 255, 255));
    EXPECT_EQ(palette.color(QPalette::Text), QColor(255, 255, 255));
    EXPECT_EQ(palette.color(QPalette::ToolTipBase), qcolor(theme.colorScheme.inverseSurface));
    EXPECT_EQ(palette.color(QPalette::Link), qcolor(theme.colorScheme.primary));
    const QColor disabled = palette.color(QPalette::Disabled, QPalette::Text);
    // rgb() returns the colour as opaque, so the alpha needs a check of its own: 38 % of 255 is
    // 96.9, rounded to 97.
    EXPECT_EQ(disabled.rgb(), QColor(255, 255, 255).rgb());
    EXPECT_EQ(disabled.alpha(), 97);
}

TEST(MaltroveStyle, FontForTextStyleIsScaled)
{
    const QFont font = fontForTextStyle(themeOf(WorkspaceColorMode::light, 1.3), TextStyleRole::bodyMedium);
    EXPECT_EQ(font.family(), "Noto Sans CJK SC");
    EXPECT_EQ(font.pixelSize(), 18); // 14 * 1.3 = 18.2
}

TEST(MaltroveStyle, ApplyWithoutWindowsTakesEffectAtOnce)
{
    auto &app = *qApp;
    const MaltroveTheme dark = themeOf(WorkspaceColorMode::dark, 1.3);
    // With no window on screen there is nothing to fade, so the results can be read right after
    // the call, without running the event loop.
    applyTheme(app, dark);
    EXPECT_TRUE(currentTheme().isDark);
    EXPECT_EQ(currentTheme().fontScale, 1.3);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0, 0, 0));
    EXPECT_EQ(app.styleSheet(), styleSheetForTheme(dark));
    EXPECT_EQ(QApplication::font().pixelSize(), 18);
    applyTheme(app, themeOf(WorkspaceColorMode::light));
    EXPECT_FALSE(currentTheme().isDark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(255, 255, 255));
}

TEST(MaltroveStyle, ApplyCrossFadesShownWindowsAndCleansUp)
{
    auto &app = *qApp;
    applyTheme(app, themeOf(WorkspaceColorMode::light));
    QWidget window;
    window.resize(200, 120);
    window.show();
    ASSERT_TRUE(testsupport::runUntil([&] { return window.isVisible(); }));

    applyTheme(app, themeOf(WorkspaceColorMode::dark));
    // The fade is a QLabel laid over the window. The window has no labels of its own, so counting
    // its labels counts the running fades.
    const auto overlays = [&] { return window.findChildren<QLabel *>().size(); };
    // An assertion and not an expectation, since front() on an empty list below would be
    // undefined.
    ASSERT_EQ(overlays(), 1);
    const QLabel *overlay = window.findChildren<QLabel *>().front();
    EXPECT_EQ(overlay->geometry(), window.rect());
    // The snapshot shows the old, light look.
    EXPECT_EQ(overlay->pixmap().toImage().pixelColor(100, 60), QColor(255, 255, 255));
    // The window itself is already dark underneath.
    QApplication::processEvents();
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0, 0, 0));
    // The label is gone once the fade ends and `overlay` then dangles, so the wait counts the
    // window's children and does not touch the pointer.
    EXPECT_TRUE(testsupport::runUntil([&] { return overlays() == 0; }));
    applyTheme(app, themeOf(WorkspaceColorMode::light));
}

namespace {

QImage render(const QIcon &icon, QIcon::Mode mode = QIcon::Normal)
{
    // ARGB32 keeps colour and alpha separate, so a half-transparent pixel still gives its drawing
    // colour and not one darkened by its alpha.
    return icon.pixmap(QSize(48, 48), mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

QColor strongestPixel(const QImage &image)
{
    // Edge pixels are faint and their colour suffers from rounding; the most opaque pixel shows
    // the colour the icon was drawn in. A blank image gives transparent black.
    QColor best(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > best.alpha()) {
                best = c;
            }
        }
    }
    return best;
}

} // namespace

TEST(MaterialIcons, LigatureNameDrawsTheIconGlyphInTheThemeColour)
{
    applyTheme(*qApp, themeOf(WorkspaceColorMode::light));
    const QImage byName = render(materialIcon("add", &m3::ColorScheme::primary));

    // The same glyph drawn from its code point (U+E145 is "add").
    QImage byCodePoint(48, 48, QImage::Format_ARGB32);
    byCodePoint.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&byCodePoint);
        QFont font("Material Icons");
        font.setPixelSize(48);
        font.setStyleStrategy(QFont::PreferAntialias);
        painter.setFont(font);
        painter.setPen(qcolor(currentTheme().colorScheme.primary));
        painter.drawText(QRect(0, 0, 48, 48), Qt::AlignCenter, QString(QChar(0xE145)));
    }
    // Same coverage up to rounding of semi-transparent edge pixels.
    int largestDifference = 0;
    int covered = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            const int a = qAlpha(byName.pixel(x, y));
            largestDifference = std::max(largestDifference, std::abs(a - qAlpha(byCodePoint.pixel(x, y))));
            covered += a > 128;
        }
    }
    EXPECT_LE(largestDifference, 3);
    // Two blank images would also agree with each other; this makes sure that a glyph was drawn at
    // all.
    EXPECT_GT(covered, 100);
    EXPECT_EQ(strongestPixel(byName).rgb(), qcolor(currentTheme().colorScheme.primary).rgb());

    // Disabled icons are the on-surface colour at 38 %.
    const QColor disabled = strongestPixel(render(materialIcon("add"), QIcon::Disabled));
    EXPECT_EQ(disabled.rgb(), QColor(0, 0, 0).rgb());
    // One step of tolerance for rounding when the icon is drawn with partial opacity.
    EXPECT_NEAR(disabled.alpha(), 97, 1);

    // The colour is looked up when drawn, so a theme switch recolours existing icons.
    const QIcon icon = materialIcon("add", &m3::ColorScheme::onSurface);
    applyTheme(*qApp, themeOf(WorkspaceColorMode::dark));
    EXPECT_EQ(strongestPixel(render(icon)).rgb(), QColor(255, 255, 255).rgb());
    applyTheme(*qApp, themeOf(WorkspaceColorMode::light));
    EXPECT_EQ(strongestPixel(render(icon)).rgb(), QColor(0, 0, 0).rgb());
}

// A press of the text size buttons applies a theme that differs only in its sizes: it must neither set up
// the application's style again (which polishes every widget once more) nor grab the window for a fade.
// New colours still fade.
TEST(ApplyTheme, ANewTextSizeKeepsTheStyleAndDoesNotFade)
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    applyTheme(*qApp, themeOf(WorkspaceColorMode::light));
    const QStyle *style = QApplication::style();
    const auto overlays = [&] { return window.findChildren<QLabel *>().size(); };
    // Later checks compare with this count and not with zero, because the light theme applied
    // above may have started a fade itself.
    const auto before = overlays();

    applyTheme(*qApp, themeOf(WorkspaceColorMode::light, 1.15));
    EXPECT_EQ(QApplication::style(), style);
    EXPECT_EQ(overlays(), before);
    // 14 * 1.15 = 16.1, so the font is 16 pixels high.
    EXPECT_EQ(QApplication::font().pixelSize(), std::lround(currentTheme().fontSize(TextStyleRole::bodyMedium)));

    applyTheme(*qApp, themeOf(WorkspaceColorMode::dark, 1.15));
    EXPECT_EQ(overlays(), before + 1);
    applyTheme(*qApp, themeOf(WorkspaceColorMode::light));
}
