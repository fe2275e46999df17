#pragma once

#include <QString>
#include <QWidget>

// A short status in a rounded outline: green for a session that can take input, the error colour
// otherwise. One line, cut with an ellipsis.
class StatusPill : public QWidget {
    Q_OBJECT

public:
    explicit StatusPill(QWidget *parent = nullptr);

    void setStatus(bool positive, const QString &text);
    bool isPositive() const { return mPositive; }
    const QString &text() const { return mText; }
    // The colour of outline and text in the applied theme.
    QColor color() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool mPositive = false;
    QString mText;
};
