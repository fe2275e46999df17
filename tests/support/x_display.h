#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport {

// An X server on a display of its own (the first free one, as Xvfb picks it) with openbox managing it, for
// tests that need what only a real display gives: a window manager, or OpenGL. `start` points DISPLAY at it;
// both processes end with the object.
class DisplayWithWindowManager {
public:
    DisplayWithWindowManager() = default;
    DisplayWithWindowManager(const DisplayWithWindowManager &) = delete;
    DisplayWithWindowManager &operator=(const DisplayWithWindowManager &) = delete;
    ~DisplayWithWindowManager();

    bool start();

    std::string display;

private:
    pid_t mServer = 0;
    pid_t mWindowManager = 0;
};

} // namespace testsupport
