#pragma once

#include "controller/url_opener.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// Asks `opener` (which may be missing) to open `url`; gives the text to show when it could not: `prefix`
// followed by the address, or by the reason the platform gave.
QCoro::Task<std::optional<QString>> openUrlFailure(std::shared_ptr<UrlOpener> opener, QUrl url, QString prefix);
