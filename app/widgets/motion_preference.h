#pragma once

// True when animations should stand still: the desktop asks for reduced motion, or an assistive tool
// (screen reader, accessible navigation) is active.
bool motionDisabled();
