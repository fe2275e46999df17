#pragma once

#include <QComboBox>

// A combo box whose shown entry stays on one line and ends in "…" when it is wider than the box (a plain
// combo box cuts it off at the edge). Line breaks in an entry are shown as spaces, in the list too.
class ElidedComboBox : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;

    // Adds `text` on one line, with `data` as its item data.
    void addOneLineItem(const QString &text, const QVariant &data);

protected:
    void paintEvent(QPaintEvent *event) override;
};
