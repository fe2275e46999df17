#pragma once

#include <QWidget>

// A box with a thin border in the theme's outline-variant colour and rounded corners; its one child
// fills it inside the border and is clipped to the rounded shape.
class RoundedOutlineBox : public QWidget {
    Q_OBJECT

public:
    RoundedOutlineBox(QWidget *content, int radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *mContent;
    int mRadius;
};
