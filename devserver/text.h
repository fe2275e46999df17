#pragma once

#include <string>

namespace devserver {

// `text` without leading and trailing spaces, tabs and line breaks.
std::string trim(const std::string &text);

std::string withoutTrailingSlashes(std::string url);

} // namespace devserver
