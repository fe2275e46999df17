#include "screens/text_binding.h"

#include "core/editable_text.h"

#include <QLineEdit>

void bindLineEdit(QLineEdit *edit, EditableText *text)
{
    edit->setText(text->text());
    QObject::connect(edit, &QLineEdit::textEdited, text, &EditableText::setText);
    QObject::connect(text, &EditableText::textChanged, edit, [edit](const QString &value) {
        // Only replace what differs, so that typing keeps its cursor position.
        if (edit->text() != value)
            edit->setText(value);
    });
}
