#include "core/editable_text.h"

EditableText::EditableText(QString text, QObject *parent) : QObject(parent), mText(std::move(text))
{
}

void EditableText::setText(const QString &text)
{
    if (text == mText)
        return;
    mText = text;
    Q_EMIT textChanged(mText);
}
