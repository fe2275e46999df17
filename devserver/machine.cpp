/*
 * Reads the clock and folders, reporting file system trouble as "not a folder" or a shorter list
 * rather than as an exception.
 */
#include "machine.h"

#include "text.h"

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace devserver {

namespace fs = std::filesystem;

std::int64_t nowUnix()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool isDirectory(const std::string &path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

std::vector<std::string> listFolder(const std::string &path, std::size_t limit)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        // A file name is bytes; the listing goes into JSON text.
        std::string name = toWellFormedUtf8(it->path().filename().string());
        // The slash is added before sorting and so takes part in the order: "a.txt" comes before
        // the folder "a/".
        if (it->is_directory(error)) {
            name += "/";
        }
        names.push_back(std::move(name));
    }
    // Folders are read in no particular order, so cutting before sorting would keep arbitrary
    // names.
    std::sort(names.begin(), names.end());
    if (names.size() > limit) {
        names.resize(limit);
    }
    return names;
}

} // namespace devserver
