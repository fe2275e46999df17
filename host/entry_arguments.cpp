/*
 * Collects the arguments as UTF-8; one that cannot be converted stays as an empty string, so later
 * arguments keep their positions.
 */
#include "entry_arguments.h"

std::string wideToUtf8(const QString &text)
{
    if (!text.isValidUtf16())
        return {};
    return text.toStdString();
}

std::vector<std::string> collectEntryArguments(const QStringList &arguments)
{
    std::vector<std::string> collected;
    for (qsizetype index = 1; index < arguments.size(); ++index)
        collected.push_back(wideToUtf8(arguments.at(index)));
    return collected;
}
