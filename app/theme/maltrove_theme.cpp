/*
 * Turns workspace preferences into the theme the widgets draw with: a colour scheme generated from
 * the seed colour and two text themes. The type scale is built unscaled first, then coloured, then
 * multiplied by the font scale, each step returning a changed copy. Sizes stored in a theme built
 * here are therefore already scaled.
 */
#include "theme/maltrove_theme.h"

double textStyleFallbackSize(TextStyleRole role)
{
    // Indexed by role, so the order must follow the enum. The values equal the sizes in
    // material2021().
    static constexpr double sizes[textStyleRoleCount] = {57, 45, 36, 32, 28, 24, 22, 16, 14, 16, 14, 12, 14, 12, 11};
    return sizes[static_cast<int>(role)];
}

MaltroveTextTheme MaltroveTextTheme::material2021()
{
    struct Scale {
        double size;
        double lineHeight;
        int weight;
        double letterSpacing;
    };
    static constexpr Scale scale[textStyleRoleCount] = {
        {57, 64, 400, -0.25}, {45, 52, 400, 0.0}, {36, 44, 400, 0.0},  {32, 40, 400, 0.0}, {28, 36, 400, 0.0},
        {24, 32, 400, 0.0},   {22, 28, 400, 0.0}, {16, 24, 500, 0.15}, {14, 20, 500, 0.1}, {16, 24, 400, 0.5},
        {14, 20, 400, 0.25},  {12, 16, 400, 0.4}, {14, 20, 500, 0.1},  {12, 16, 500, 0.5}, {11, 16, 500, 0.5},
    };
    MaltroveTextTheme theme;
    for (int i = 0; i < textStyleRoleCount; ++i) {
        // Line height is kept as a ratio, 24 over 16 giving 1.5, so it follows the font size when
        // that is scaled.
        theme.styles[i] = MaltroveTextStyle{.fontSize = scale[i].size,
                                            .fontWeight = scale[i].weight,
                                            .height = scale[i].lineHeight / scale[i].size,
                                            .letterSpacing = scale[i].letterSpacing};
    }
    return theme;
}

MaltroveTextTheme MaltroveTextTheme::apply(m3::Argb bodyColor, m3::Argb displayColor) const
{
    MaltroveTextTheme out = *this;
    for (int i = 0; i < textStyleRoleCount; ++i) {
        if (out.styles[i]) {
            // This relies on the enum order: indexes 0 to 5 take displayColor, 6 to 14 take
            // bodyColor.
            const bool display = i <= static_cast<int>(TextStyleRole::headlineSmall);
            out.styles[i]->color = display ? displayColor : bodyColor;
        }
    }
    return out;
}

MaltroveTextTheme scaleTextTheme(const MaltroveTextTheme &theme, double factor)
{
    MaltroveTextTheme out = theme;
    for (int i = 0; i < textStyleRoleCount; ++i) {
        if (out.styles[i]) {
            // A style without a size leaves with one, and scaling the result again compounds the
            // factors.
            const double size = out.styles[i]->fontSize.value_or(textStyleFallbackSize(static_cast<TextStyleRole>(i)));
            out.styles[i]->fontSize = size * factor;
        }
    }
    return out;
}

double MaltroveTheme::fontSize(TextStyleRole role) const
{
    const auto &style = textTheme[role];
    // A stored size already holds the scale; multiplying it here would apply it twice. At scale
    // 1.25 bodyMedium is stored as 17.5, and a missing style gives 14 * 1.25, the same 17.5.
    if (style && style->fontSize) {
        return *style->fontSize;
    }
    return textStyleFallbackSize(role) * fontScale;
}

MaltroveTheme themeForWorkspacePreferences(const WorkspacePreferences &preferences)
{
    const bool dark = preferences.colorMode() == WorkspaceColorMode::dark;
    m3::ColorScheme scheme = m3::ColorScheme::fromDynamicScheme(m3::DynamicScheme::tonalSpot(maltroveSeedColor, dark));
    // Plain white/black pages with neutral grey tile headers instead of the tinted surfaces.
    scheme.surface = dark ? 0xFF000000 : 0xFFFFFFFF;
    scheme.onSurface = dark ? 0xFFFFFFFF : 0xFF000000;
    scheme.surfaceContainerHighest = dark ? 0xFF111111 : 0xFFF3F4F6;

    MaltroveTheme theme;
    theme.isDark = dark;
    theme.fontScale = preferences.fontScale();
    theme.colorScheme = scheme;
    // Copied after the overrides above, so screens get plain white or black and not the generated
    // surface.
    theme.scaffoldBackgroundColor = scheme.surface;
    const MaltroveTextTheme base = MaltroveTextTheme::material2021();
    theme.textTheme = scaleTextTheme(base.apply(scheme.onSurface, scheme.onSurface), preferences.fontScale());
    theme.primaryTextTheme = scaleTextTheme(base.apply(scheme.onPrimary, scheme.onPrimary), preferences.fontScale());
    return theme;
}
