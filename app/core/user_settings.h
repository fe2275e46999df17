#pragma once

#include <QSettings>

// The program's settings file in the user's configuration folder (Maltrove/Maltrove.ini): the workspace
// preferences, the NewAPI defaults of a deployment and the attention settings all live there.
QSettings userSettings();
