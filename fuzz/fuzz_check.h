#pragma once

#include <cstdio>
#include <cstdlib>

// A broken invariant stops the run: libFuzzer keeps the input that led here as a crash.
inline void fuzzCheck(bool holds, const char *invariant)
{
    if (holds)
        return;
    std::fprintf(stderr, "broken invariant: %s\n", invariant);
    std::abort();
}
