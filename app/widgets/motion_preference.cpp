/*
 * Where the platform gives no answer, value_or(true) leaves the decision to accessibility alone.
 */
#include "widgets/motion_preference.h"

#include "widgets/system_motion_setting.h"

#include <QAccessible>

bool motionDisabled()
{
    return !systemAnimationsEnabled().value_or(true) || QAccessible::isActive();
}
