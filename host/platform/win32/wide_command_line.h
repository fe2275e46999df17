#pragma once

#include <string>
#include <vector>

// UTF-8 form of a UTF-16 text; an empty text for none and for a text that is not valid UTF-16 (an unpaired
// surrogate), so a broken argument arrives empty instead of altered.
std::string wideToUtf8(const wchar_t *text);

// The arguments of a command line after the program name, split the way Windows splits it, as UTF-8.
std::vector<std::string> entryArgumentsOf(const wchar_t *commandLine);
