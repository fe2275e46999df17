#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>

class QLabel;

// A Material snack bar: a short message floating at the foot of its host widget, above the host's other
// children, that goes by itself after its duration. One message at a time: a new one replaces the shown one.
class SnackBar : public QWidget {
    Q_OBJECT

public:
    explicit SnackBar(QWidget *host);

    void showMessage(const QString &text, std::chrono::milliseconds duration);
    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Centred at the host's foot, as wide as the text needs within the host.
    void place();

    QLabel *mLabel;
    QTimer mHideTimer;
};
