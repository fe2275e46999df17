#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

// A Material outlined text field around an editor (QLineEdit or QPlainTextEdit): a rounded outline
// whose label rests inside while the field is empty and unfocused and otherwise sits in a gap of
// the top edge, plus an optional error line below. The editor stays the caller's to configure.
class OutlinedTextField : public QWidget {
    Q_OBJECT

public:
    explicit OutlinedTextField(QWidget *editor, QWidget *parent = nullptr);

    QWidget *editor() const { return mEditor; }
    QString labelText() const { return mLabel; }
    void setLabelText(const QString &label);
    std::optional<QString> errorText() const;
    void setErrorText(const std::optional<QString> &error);

    // True when the label sits in the outline (focused or holding text).
    bool labelFloats() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QRect outlineRect(const QFontMetrics &small) const;
    bool editorEmpty() const;
    void updateMargins();

    QWidget *mEditor;
    QLabel *mError;
    QString mLabel;
};
