#include "system_motion_setting.h"

#include <windows.h>

// Windows' "Show animations in Windows" switch, which also governs animations inside windows.
std::optional<bool> systemAnimationsEnabled()
{
    BOOL enabled = TRUE;
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0))
        return std::nullopt;
    return enabled != FALSE;
}
