/*
 * Keeps a text with its selection and signals only real changes; setText passes through setValue
 * with an invalid selection, so both values are stored before either signal goes out.
 */
#include "core/editable_text.h"

EditableText::EditableText(QString text, QObject *parent) : QObject(parent), mText(std::move(text))
{
}

void EditableText::setText(const QString &text)
{
    // Setting the same text again leaves the selection alone.
    if (text == mText)
        return;
    setValue(text, TextSelection());
}

void EditableText::setSelection(TextSelection selection)
{
    if (selection == mSelection)
        return;
    mSelection = selection;
    Q_EMIT selectionChanged();
}

void EditableText::setValue(const QString &text, TextSelection selection)
{
    const bool textChanges = text != mText;
    mText = text;
    // The new text is in place before anyone hears of either change.
    const bool selectionChanges = selection != mSelection;
    mSelection = selection;
    if (textChanges)
        Q_EMIT textChanged(mText);
    if (selectionChanges)
        Q_EMIT selectionChanged();
}
