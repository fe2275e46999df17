/*
 * Formats a failure's code and message into the text that what() returns.
 */
#include "engine/webview/web_view_controller.h"

namespace engine {

// The base class reads both strings before they are moved.
WebViewError::WebViewError(QString code, QString message)
    : std::runtime_error(QStringLiteral("WebViewError(%1): %2").arg(code, message).toStdString()),
      code(std::move(code)),
      message(std::move(message))
{
}

QString WebViewError::toString() const
{
    return QString::fromUtf8(what());
}

} // namespace engine
