#pragma once

#include <optional>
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

// For the main of a test program that needs a real display, after InitGoogleTest: starts one (kept in
// `display`) and chooses Qt's X platform, unless the tests are only listed (as CTest does to find them),
// which needs none. False, said on stderr, when the display could not start.
bool startDisplayForTests(std::optional<DisplayWithWindowManager> &display);

} // namespace testsupport
