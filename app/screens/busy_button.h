#pragma once

#include <QIcon>
#include <QPushButton>
#include <QTimer>

// A push button that, while busy, is disabled and shows a turning progress ring in place of its icon.
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    BusyButton(const QIcon &icon, const QString &text, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return mTicker.isActive(); }

private:
    void showNextRingFrame();

    QIcon mIcon;
    int mAngle = 0;
    QTimer mTicker;
};
