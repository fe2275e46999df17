/*
 * Turns a UTF-16 command line into UTF-8 arguments: Windows splits it, then wideToUtf8 converts
 * each piece.
 */
#include "wide_command_line.h"

#include <windows.h>

#include <shellapi.h>

std::string wideToUtf8(const wchar_t *text)
{
    if (!text)
        return {};
    // The length asked for includes the terminator; 0 is also the answer to invalid UTF-16.
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    // For "ab" the length is 3 and the string holds 2 characters; the second call's terminator
    // lands on the string's own.
    std::string utf8(static_cast<std::size_t>(length - 1), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8.data(), length, nullptr, nullptr) == 0)
        return {};
    return utf8;
}

std::vector<std::string> entryArgumentsOf(const wchar_t *commandLine)
{
    int count = 0;
    wchar_t **arguments = CommandLineToArgvW(commandLine, &count);
    if (!arguments)
        return {};
    std::vector<std::string> collected;
    for (int index = 1; index < count; ++index)
        collected.push_back(wideToUtf8(arguments[index]));
    // One block holds the array and its texts, so it is freed once, after copying.
    LocalFree(arguments);
    return collected;
}
