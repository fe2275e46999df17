#include "debug_console.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace {

// Points a standard stream at the console. When that fails, its descriptor becomes a duplicate of standard
// output's, so at least one stream reaches wherever standard output goes.
void reopenOnConsole(std::FILE *stream, int descriptor)
{
    std::FILE *reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0)
        _dup2(_fileno(stdout), descriptor);
}

} // namespace

bool openDebugConsole()
{
    if (!AllocConsole())
        return false;
    reopenOnConsole(stdout, 1);
    reopenOnConsole(stderr, 2);
    // The C++ stream objects follow the reopened C streams.
    std::ios::sync_with_stdio();
    return true;
}

void connectConsole()
{
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        // A windowed program starts with no standard streams unless its parent redirected them: only the
        // missing ones are pointed at the console, so redirected output stays redirected.
        if (_fileno(stdout) < 0)
            reopenOnConsole(stdout, 1);
        if (_fileno(stderr) < 0)
            reopenOnConsole(stderr, 2);
        std::ios::sync_with_stdio();
        return;
    }
    if (IsDebuggerPresent())
        openDebugConsole();
}
