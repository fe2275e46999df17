#pragma once

#include <QCheckBox>

// A Material check box: an outlined square that fills with the primary colour and shows a check mark when
// checked, the text beside it, and a faint halo under the mouse or the keyboard. Colours come from the
// applied theme at paint time, so the box stays visible on dark surfaces, where the platform's own
// indicator melts into the background. Only the box and its text take clicks.
class CheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit CheckBox(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    // The halo's square, in which the box is centred, at the left of the widget.
    QRect indicatorArea() const;
};
