#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// An indeterminate circular progress indicator drawn in the palette's highlight colour.
class QPainter;

class ProgressRing : public QWidget {
    Q_OBJECT

public:
    explicit ProgressRing(int diameter, QWidget *parent = nullptr);
    QSize sizeHint() const override;

    // Draws the ring at rotation `angle` (degrees) inside `bounds`; shared with BusyButton's icon.
    static void paintArc(QPainter &painter, const QRectF &bounds, int angle, const QColor &color);
    // Degrees the ring turns per animation frame.
    static constexpr int stepDegrees = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int mDiameter;
    int mAngle = 0;
    QTimer mTicker;
};
