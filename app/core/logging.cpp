/*
 * Gives the four declared categories their definitions, each with debug messages off initially.
 */
#include "core/logging.h"

Q_LOGGING_CATEGORY(lcApp, "maltrove.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApi, "maltrove.api", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStream, "maltrove.stream", QtInfoMsg)
Q_LOGGING_CATEGORY(lcController, "maltrove.controller", QtInfoMsg)
