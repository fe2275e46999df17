#pragma once

#include <QByteArray>

// The program's settings file as the workspace tests see it; each test has its own, empty at first (see the
// test main).
namespace settingsfile {

// Replaces the file with `contents`, written as they stand (damaged files included).
void write(const QByteArray &contents);
// What the file holds now; empty when there is none.
QByteArray contents();

} // namespace settingsfile
