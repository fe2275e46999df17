#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace devserver {

// What the backend reads from the machine it runs on: the clock and the project folders.

std::int64_t nowUnix();

// Whether `path` names an existing folder (a missing or unreadable one is not).
bool isDirectory(const std::string &path);

// The sorted names in folder `path` (folders with a trailing "/"), at most `limit` of them, as
// well-formed UTF-8.
std::vector<std::string> listFolder(const std::string &path, std::size_t limit);

} // namespace devserver
