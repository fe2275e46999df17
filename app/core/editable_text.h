#pragma once

#include <QObject>
#include <QString>

// A selection in the text, in UTF-16 positions (as text fields count them): `start` is where it began,
// `end` where the caret is; equal for a plain caret. Negative: no selection, as after the text was set
// from outside a field.
struct TextSelection {
    qsizetype start = -1;
    qsizetype end = -1;

    bool isValid() const { return start >= 0 && end >= 0; }
    static TextSelection collapsed(qsizetype at) { return {at, at}; }
    bool operator==(const TextSelection &) const = default;
};

// The text state behind one input field, kept by the controller without any widget. A screen binds a
// widget to it; controller operations read and replace the text.
class EditableText : public QObject {
    Q_OBJECT

public:
    explicit EditableText(QString text = {}, QObject *parent = nullptr);

    const QString &text() const { return mText; }
    // Replacing the text drops the selection, which may no longer fit it.
    void setText(const QString &text);
    void clear() { setText(QString()); }

    const TextSelection &selection() const { return mSelection; }
    void setSelection(TextSelection selection);
    // Text and selection in one change, as a field reports an edit.
    void setValue(const QString &text, TextSelection selection);

Q_SIGNALS:
    void textChanged(const QString &text);
    void selectionChanged();

private:
    QString mText;
    TextSelection mSelection;
};
