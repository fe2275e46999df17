#pragma once

#include <QObject>
#include <QString>

// The text state behind one input field, kept by the controller without any widget. A screen binds a
// widget to it; controller operations read and replace the text.
class EditableText : public QObject {
    Q_OBJECT

public:
    explicit EditableText(QString text = {}, QObject *parent = nullptr);

    const QString &text() const { return mText; }
    void setText(const QString &text);
    void clear() { setText(QString()); }

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    QString mText;
};
