#pragma once

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

// Opens an address in the system's default browser. The controller reaches the platform only through
// this, so that it can be tested without a host.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // True when the platform opened the address, false when it reported that it could not; throws a
    // std::exception carrying the text when asking failed.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
};
