/*
 * Checks the dark title bar logic without depending on the machine's theme. applyTitleBarTheme()
 * gets its setting and its attribute setter as two callables, so the test feeds in a value and
 * records what would reach the window. Message recognition is tested with plain arguments, while
 * the registry reader works on real values under a test key of the current user.
 */
#include "dwm_title_bar_theme.h"
#include "test_window.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct AttributeCall {
    HWND window;
    DWORD attribute;
    BOOL value;
    DWORD size;

    // Lets the recorded calls be compared as a whole vector, so their order, count and sizes have
    // to match too.
    bool operator==(const AttributeCall &) const = default;
};

TEST(TitleBarThemeTest, DarkExactlyWhenAppsUseTheDarkTheme)
{
    const TestWindow window;
    const HWND handle = window.handle();
    ASSERT_NE(handle, nullptr);
    struct Case {
        const char *name;
        std::optional<DWORD> appsUseLightTheme;
        std::vector<DWORD> refusedAttributes;
        std::vector<AttributeCall> expected;
    };
    // A light-theme value of 0 means dark, hence TRUE. Attribute 20 is tried first and 19 follows
    // only on refusal; with both refused, the calls stop after 19. A missing setting makes no call
    // at all.
    const Case cases[] = {
        {"dark apps", 0, {}, {{handle, 20, TRUE, 4}}},
        {"light apps", 1, {}, {{handle, 20, FALSE, 4}}},
        {"setting missing: left alone", std::nullopt, {}, {}},
        {"before Windows 10 2004: the older number", 0, {20}, {{handle, 20, TRUE, 4}, {handle, 19, TRUE, 4}}},
        {"neither number taken", 1, {20, 19}, {{handle, 20, FALSE, 4}, {handle, 19, FALSE, 4}}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::vector<AttributeCall> calls;
        const TitleBarThemeCalls recording{
            [&] { return testCase.appsUseLightTheme; },
            [&](HWND target, DWORD attribute, const void *value, DWORD size) {
                // The value is copied out during the call, as what the pointer refers to need not
                // outlive it.
                calls.push_back({target, attribute, *static_cast<const BOOL *>(value), size});
                const auto &refused = testCase.refusedAttributes;
                return std::find(refused.begin(), refused.end(), attribute) == refused.end() ? S_OK : E_INVALIDARG;
            },
        };
        applyTitleBarTheme(handle, recording);
        EXPECT_EQ(calls, testCase.expected);
    }
}

TEST(TitleBarThemeTest, ThemeChangesAreRecognised)
{
    struct Case {
        const char *name;
        UINT message;
        const wchar_t *setting;
        bool expected;
    };
    // For WM_SETTINGCHANGE, lParam points to the name of the changed setting and may be null, so
    // it has to be checked before it is compared.
    const Case cases[] = {
        {"window colours changed", WM_DWMCOLORIZATIONCOLORCHANGED, nullptr, true},
        {"app theme setting changed", WM_SETTINGCHANGE, L"ImmersiveColorSet", true},
        {"another setting changed", WM_SETTINGCHANGE, L"intl", false},
        {"a setting change without a name", WM_SETTINGCHANGE, nullptr, false},
        {"another message", WM_SIZE, nullptr, false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(isTitleBarThemeChange(testCase.message, 0, reinterpret_cast<LPARAM>(testCase.setting)),
                  testCase.expected);
    }
}

TEST(TitleBarThemeTest, ReadsOnlyDwordValues)
{
    const wchar_t *key = L"Software\\Maltrove\\WindowsPlatformTests";
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    const DWORD zero = 0, one = 1;
    RegSetValueExW(opened, L"Zero", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&zero), sizeof zero);
    RegSetValueExW(opened, L"One", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one);
    // The digit and its terminator take 4 bytes, the size of a DWORD, so the size cannot tell this
    // value from a number; the type has to.
    RegSetValueExW(opened, L"Text", 0, REG_SZ, reinterpret_cast<const BYTE *>(L"0"), 2 * sizeof(wchar_t));
    RegCloseKey(opened);

    EXPECT_EQ(readRegistryDword(HKEY_CURRENT_USER, key, L"Zero"), std::optional<DWORD>(0));
    EXPECT_EQ(readRegistryDword(HKEY_CURRENT_USER, key, L"One"), std::optional<DWORD>(1));
    EXPECT_EQ(readRegistryDword(HKEY_CURRENT_USER, key, L"Text"), std::nullopt);
    EXPECT_EQ(readRegistryDword(HKEY_CURRENT_USER, key, L"Missing"), std::nullopt);
    // A missing key answers like a missing value.
    EXPECT_EQ(readRegistryDword(HKEY_CURRENT_USER, L"Software\\Maltrove\\NoSuchKey", L"Zero"), std::nullopt);

    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Maltrove");
}

} // namespace
