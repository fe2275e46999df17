#include "controller/url_opening.h"

#include <exception>

QCoro::Task<std::optional<QString>> openUrlFailure(std::shared_ptr<UrlOpener> opener, QUrl url, QString prefix)
{
    // The opener is held by value here: it must outlive the wait even if the controller's is replaced.
    try {
        if (opener && co_await opener->openUrl(url))
            co_return std::nullopt;
    } catch (const std::exception &error) {
        co_return prefix + QString::fromUtf8(error.what());
    } catch (...) {
        // A failure that says nothing of its own: the address is shown.
    }
    co_return prefix + url.toString();
}
