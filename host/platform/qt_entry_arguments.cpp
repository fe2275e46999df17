#include "entry_arguments.h"

#include <QCoreApplication>

// Qt has already split the command line into UTF-16 texts.
std::vector<std::string> collectEntryArguments()
{
    return collectEntryArguments(QCoreApplication::arguments());
}
