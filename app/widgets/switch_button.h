#pragma once

#include <QAbstractButton>

// A Material switch: a checkable track with a handle that sits left when off and right, larger, when on.
// Colours come from the applied theme at paint time.
class SwitchButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit SwitchButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
};
