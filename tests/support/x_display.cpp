/*
 * Starts Xvfb and then openbox as child processes and waits until a window manager announces
 * itself on the root window. The server comes first, because openbox and the xprop query find it
 * through DISPLAY, which is set in between. The process ids let the destructor end whatever was
 * started, also when `start` failed halfway.
 */
#include "x_display.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace testsupport {
namespace {

pid_t spawn(std::vector<const char *> arguments)
{
    arguments.push_back(nullptr);
    pid_t process = 0;
    if (posix_spawnp(&process, arguments[0], nullptr, nullptr, const_cast<char *const *>(arguments.data()), environ)
        != 0)
        return 0;
    return process;
}

} // namespace

bool DisplayWithWindowManager::start()
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    const std::string displayFd = std::to_string(pipeEnds[1]);
    mServer = spawn({"Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    // Unless this copy of the write end is closed, the loop below would wait forever when the
    // server exits without writing a number, as no end of file would arrive.
    close(pipeEnds[1]);
    std::string number;
    char c = 0;
    while (read(pipeEnds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipeEnds[0]);
    if (mServer <= 0 || number.empty())
        return false;
    display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    mWindowManager = spawn({"openbox", "--sm-disable"});
    // The window manager is in charge once it names itself on the root window.
    for (int tries = 0; tries < 300 && mWindowManager > 0; ++tries) {
        if (FILE *query = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r")) {
            char line[256] = {};
            const bool named = fgets(line, sizeof line, query) && std::string(line).find("window id") != std::string::npos;
            pclose(query);
            if (named)
                return true;
        }
        // 300 rounds of 100 ms wait about 30 seconds, plus the time the queries take.
        usleep(100000);
    }
    return false;
}

DisplayWithWindowManager::~DisplayWithWindowManager()
{
    for (pid_t process : {mWindowManager, mServer}) {
        // An id of 0 means nothing was started, and kill with 0 would signal the tests' own
        // process group.
        if (process > 0) {
            kill(process, SIGTERM);
            waitpid(process, nullptr, 0);
        }
    }
}

bool startDisplayForTests(std::optional<DisplayWithWindowManager> &display)
{
    if (testing::GTEST_FLAG(list_tests)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    display.emplace();
    if (!display->start()) {
        std::fprintf(stderr, "Could not start Xvfb with openbox\n");
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

} // namespace testsupport
