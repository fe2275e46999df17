#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// Sets or unsets an environment variable for the lifetime of the guard, then restores it.
class EnvironmentGuard {
public:
    EnvironmentGuard(const char *name, std::optional<QByteArray> value) : mName(name)
    {
        if (qEnvironmentVariableIsSet(name))
            mPrevious = qgetenv(name);
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentGuard()
    {
        if (mPrevious)
            qputenv(mName, *mPrevious);
        else
            qunsetenv(mName);
    }
    EnvironmentGuard(const EnvironmentGuard &) = delete;
    EnvironmentGuard &operator=(const EnvironmentGuard &) = delete;

private:
    const char *mName;
    std::optional<QByteArray> mPrevious;
};
