/*
 * Builds the one set of fonts and colours that the event list paints with, from the theme's text
 * styles and colour scheme. Most colours are roles of the scheme; the selection comes from the
 * application's palette, and the search matches are fixed. The generation number travels with the
 * style, and items compare it to decide whether their layouts still hold.
 */
#include "screens/conversation/event_list_style.h"

#include "theme/maltrove_style.h"
#include "theme/tonal_palette.h"

#include <QApplication>
#include <QPalette>

namespace {

// Noto's monospace face covers Chinese too, so comments and strings in code keep their width rhythm.
constexpr const char *codeFontFamily = "Noto Sans Mono CJK SC";

// A colour of a fixed hue in the tone the scheme uses for its accents, so that it reads like the theme's
// own roles on its surfaces in either mode.
QColor accent(const MaltroveTheme &theme, double hue, double chroma)
{
    // Dark schemes take the light tone 80 and light schemes the darker tone 40, so the colour
    // contrasts with the surface in both.
    return qcolor(m3::TonalPalette::fromHueAndChroma(hue, chroma).tone(theme.isDark ? 80 : 40));
}

} // namespace

EventListStyle EventListStyle::fromTheme(const MaltroveTheme &theme, int generation)
{
    EventListStyle style;
    style.header = fontForTextStyle(theme, TextStyleRole::labelSmall);
    style.body = fontForTextStyle(theme, TextStyleRole::bodyMedium);
    style.status = fontForTextStyle(theme, TextStyleRole::titleSmall);
    style.status.setWeight(QFont::DemiBold);
    style.label = fontForTextStyle(theme, TextStyleRole::labelMedium);
    // Starts from the body font so that whatever is not replaced below, such as the weight,
    // matches the surrounding text.
    style.code = style.body;
    style.code.setFamilies({QString::fromLatin1(codeFontFamily), QStringLiteral("DejaVu Sans Mono"),
                            QStringLiteral("monospace")});
    style.code.setStyleHint(QFont::Monospace);
    style.code.setFixedPitch(true);
    // Code is set slightly smaller than the body: 14 pixels give 13, and 15 also give 13 because
    // the division is whole. A font sized in points reports a pixel size of -1, which would end as
    // 0; the floor keeps the size valid.
    style.code.setPixelSize(std::max(1, style.body.pixelSize() * 13 / 14));
    const TextStyleRole headingRoles[] = {TextStyleRole::titleLarge,  TextStyleRole::titleMedium,
                                          TextStyleRole::titleSmall,  TextStyleRole::titleSmall,
                                          TextStyleRole::bodyLarge,   TextStyleRole::bodyMedium};
    // The role table needs an entry for each heading level, since the loop runs to the size of the
    // headings array.
    for (std::size_t level = 0; level < style.headings.size(); ++level) {
        style.headings[level] = fontForTextStyle(theme, headingRoles[level]);
        style.headings[level].setWeight(QFont::Bold);
    }
    // Must differ from the previous style's number, or EventListItem::prepare() keeps layouts made
    // with the old fonts.
    style.generation = generation;

    const m3::ColorScheme &scheme = theme.colorScheme;
    const QPalette palette = QApplication::palette();
    Colors &colors = style.colors;
    colors.text = qcolor(scheme.onSurface);
    colors.subdued = qcolor(scheme.onSurfaceVariant);
    colors.rule = qcolor(scheme.outlineVariant);
    // Read from the palette in force at this moment, so a later palette change shows only after a
    // new style is made.
    colors.selection = palette.color(QPalette::Highlight);
    colors.selectedText = palette.color(QPalette::HighlightedText);
    // Matches are marked the way readers know from browsers, yellow and the current one orange, in both
    // colour modes.
    colors.match = QColor(0xff, 0xee, 0x58);
    colors.currentMatch = QColor(0xff, 0x96, 0x32);
    colors.onMatch = QColor(Qt::black);
    colors.link = qcolor(scheme.primary);
    colors.codeSurface = qcolor(scheme.surfaceContainerHighest);
    colors.codeText = qcolor(scheme.onSurface);
    colors.tableLine = qcolor(scheme.outlineVariant);
    colors.tableHead = qcolor(scheme.surfaceContainerHigh);
    colors.turnSurface = qcolor(scheme.secondaryContainer);
    colors.turnLabel = qcolor(scheme.onSecondaryContainer);
    colors.correction = qcolor(scheme.tertiary);
    colors.action = qcolor(scheme.primary);
    // Indexed by the role's numeric value. A role added to CodeRole needs a larger array as well
    // as a colour here.
    colors.code[static_cast<std::size_t>(CodeRole::keyword)] = qcolor(scheme.primary);
    colors.code[static_cast<std::size_t>(CodeRole::type)] = qcolor(scheme.tertiary);
    colors.code[static_cast<std::size_t>(CodeRole::function)] = accent(theme, 250, 48);
    colors.code[static_cast<std::size_t>(CodeRole::string)] = accent(theme, 145, 48);
    colors.code[static_cast<std::size_t>(CodeRole::number)] = accent(theme, 55, 60);
    colors.code[static_cast<std::size_t>(CodeRole::comment)] = qcolor(scheme.outline);
    colors.code[static_cast<std::size_t>(CodeRole::preprocessor)] = qcolor(scheme.error);
    colors.code[static_cast<std::size_t>(CodeRole::symbol)] = qcolor(scheme.onSurfaceVariant);
    return style;
}
