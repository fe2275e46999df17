#pragma once

#include <QComboBox>

// A combo box whose shown entry stays on one line and ends in "…" when it is wider than the box (a plain
// combo box cuts it off at the edge). Line breaks in an entry are shown as spaces, in the list too. An
// entry may carry a detail line, shown under it in the open list and read with it by screen readers, so
// that entries with the same text can be told apart.
class ElidedComboBox : public QComboBox {
    Q_OBJECT

public:
    // The item data role of an entry's detail line.
    static constexpr int detailRole = Qt::UserRole + 1;

    explicit ElidedComboBox(QWidget *parent = nullptr);

    // Adds `text` on one line, with `data` as its item data and `detail` (when not empty) under it.
    void addOneLineItem(const QString &text, const QVariant &data, const QString &detail = QString());

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void describeCurrentEntry();
    void fitPopupToEntries();
};
