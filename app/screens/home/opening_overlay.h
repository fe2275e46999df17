#pragma once

#include <QWidget>

class QLabel;

// The blocking notice shown while a held task is being opened: a dimming barrier over the whole window
// that swallows every click, and centred on it a small card with a progress ring above the text.
class OpeningOverlay : public QWidget {
    Q_OBJECT

public:
    explicit OpeningOverlay(QWidget *parent = nullptr);

    void setText(const QString &text);
    QWidget *card() const { return mCard; }
    QLabel *textLabel() const { return mText; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void placeCard();

    QWidget *mCard;
    QLabel *mText;
};
