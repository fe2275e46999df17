#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// UTF-8 form of a UTF-16 text; a text that is not valid UTF-16 (an unpaired surrogate) gives an empty text.
std::string wideToUtf8(const QString &text);

// The arguments after the program name, each as UTF-8, in order.
std::vector<std::string> collectEntryArguments(const QStringList &arguments);
// The same for this process's command line; each platform layer reads it its own way.
std::vector<std::string> collectEntryArguments();
