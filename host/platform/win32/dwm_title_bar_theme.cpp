/*
 * Turns the user's light or dark choice, read from the registry, into an attribute set on a
 * window. Both system calls go through TitleBarThemeCalls, so applyTitleBarTheme holds just the
 * decision and can run against recorded calls. No state is kept: the setting is read again at each
 * application, and isTitleBarThemeChange tells a message handler when that is due.
 */
#include "dwm_title_bar_theme.h"

#include <dwmapi.h>

#include <cwchar>

namespace {

constexpr const wchar_t *kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

} // namespace

TitleBarThemeCalls TitleBarThemeCalls::system()
{
    return TitleBarThemeCalls{
        [] { return readRegistryDword(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme"); },
        [](HWND window, DWORD attribute, const void *value, DWORD size) {
            return DwmSetWindowAttribute(window, attribute, value, size);
        },
    };
}

void applyTitleBarTheme(HWND window, const TitleBarThemeCalls &calls)
{
    const std::optional<DWORD> appsUseLightTheme = calls.readAppsUseLightTheme();
    if (!appsUseLightTheme)
        return;
    const BOOL dark = *appsUseLightTheme == 0 ? TRUE : FALSE;
    // If 20 is refused, 19 gets one attempt and its result is dropped, so the caller never learns
    // that neither was accepted.
    if (FAILED(calls.setWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof dark)))
        calls.setWindowAttribute(window, kImmersiveDarkModeAttributeBefore2004, &dark, sizeof dark);
}

bool isTitleBarThemeChange(UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_DWMCOLORIZATIONCOLORCHANGED)
        return true;
    // Switching between light and dark apps broadcasts this setting name.
    const auto *setting = reinterpret_cast<const wchar_t *>(lParam);
    // The message is compared first: lParam is a text pointer only for some messages, and wcscmp
    // must not follow it for others or when it is null.
    return message == WM_SETTINGCHANGE && setting && std::wcscmp(setting, L"ImmersiveColorSet") == 0;
}

std::optional<DWORD> readRegistryDword(HKEY root, const wchar_t *subKey, const wchar_t *valueName)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(root, subKey, valueName, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}
