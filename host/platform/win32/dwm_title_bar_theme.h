#pragma once

#include <windows.h>

#include <functional>
#include <optional>

// The window attribute that turns a title bar dark, and the number Windows 10 used for it before its
// May 2020 update.
inline constexpr DWORD kImmersiveDarkModeAttribute = 20;
inline constexpr DWORD kImmersiveDarkModeAttributeBefore2004 = 19;

// The two system calls the title bar's look depends on, replaceable so tests can record them.
struct TitleBarThemeCalls {
    // "AppsUseLightTheme" of the current user: 0 asks for dark, anything else for light; empty when unset.
    std::function<std::optional<DWORD>()> readAppsUseLightTheme;
    std::function<HRESULT(HWND, DWORD attribute, const void *value, DWORD size)> setWindowAttribute;

    // The user's setting from the registry and the Desktop Window Manager's DwmSetWindowAttribute.
    static TitleBarThemeCalls system();
};

// Makes the window's title bar dark exactly when the user's apps use the dark theme; leaves it alone when
// the setting cannot be read. When the attribute number is refused, the older number is tried.
void applyTitleBarTheme(HWND window, const TitleBarThemeCalls &calls = TitleBarThemeCalls::system());

// Whether a window message announces a change of the app theme setting or of the window colours: the
// title bar must then be applied again.
bool isTitleBarThemeChange(UINT message, WPARAM wParam, LPARAM lParam);

// A REG_DWORD value; empty when the key or value is missing or holds another type.
std::optional<DWORD> readRegistryDword(HKEY root, const wchar_t *subKey, const wchar_t *valueName);
