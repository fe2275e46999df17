#pragma once

#include "theme/dynamic_scheme.h"
#include "workspace/workspace_preferences.h"

#include <array>
#include <optional>

// The colour every scheme of the application is generated from.
constexpr m3::Argb maltroveSeedColor = 0xFF2563EB;

// The fifteen styles of the Material 3 type scale, in the order of the scale.
enum class TextStyleRole {
    displayLarge,
    displayMedium,
    displaySmall,
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};
constexpr int textStyleRoleCount = 15;

// Size used when a style has none of its own (logical pixels).
double textStyleFallbackSize(TextStyleRole role);

struct MaltroveTextStyle {
    std::optional<double> fontSize;
    int fontWeight = 400;
    std::optional<double> height; // line height as a multiple of the font size
    double letterSpacing = 0.0;
    std::optional<m3::Argb> color;

    bool operator==(const MaltroveTextStyle &) const = default;
};

struct MaltroveTextTheme {
    std::array<std::optional<MaltroveTextStyle>, textStyleRoleCount> styles;

    const std::optional<MaltroveTextStyle> &operator[](TextStyleRole role) const
    {
        return styles[static_cast<int>(role)];
    }
    std::optional<MaltroveTextStyle> &operator[](TextStyleRole role) { return styles[static_cast<int>(role)]; }

    // The Material 3 (2021) type scale with every style present and sized.
    static MaltroveTextTheme material2021();
    // Body and title/label styles get bodyColor, display and headline styles displayColor.
    MaltroveTextTheme apply(m3::Argb bodyColor, m3::Argb displayColor) const;

    bool operator==(const MaltroveTextTheme &) const = default;
};

// Every present style gets its size (or its fallback size) times factor; absent styles stay absent.
MaltroveTextTheme scaleTextTheme(const MaltroveTextTheme &theme, double factor);

// Everything the widgets need to look like the application: colours, text styles and scale.
struct MaltroveTheme {
    bool isDark = false;
    double fontScale = 1.0;
    m3::ColorScheme colorScheme;
    // Background of every screen.
    m3::Argb scaffoldBackgroundColor = 0;
    // Text on surfaces, and text on the primary colour.
    MaltroveTextTheme textTheme;
    MaltroveTextTheme primaryTextTheme;

    // Size of a text style in this theme (its fallback size scaled when the style has none).
    double fontSize(TextStyleRole role) const;
};

MaltroveTheme themeForWorkspacePreferences(const WorkspacePreferences &preferences);
