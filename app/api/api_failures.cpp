#include "api/api_failures.h"

TextException::TextException(QString text) : mWhat(text.toStdString())
{
}

const char *TextException::what() const noexcept
{
    return mWhat.c_str();
}

MaltroveApiException::MaltroveApiException(std::optional<int> statusCode, QString code, QString message)
    : TextException(QStringLiteral("MaltroveApiException(%1): %2").arg(code, message)),
      statusCode(statusCode),
      code(std::move(code)),
      message(std::move(message))
{
}

QString MaltroveApiException::toString() const
{
    return QString::fromUtf8(what());
}
