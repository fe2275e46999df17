#pragma once

#include <QString>
#include <QWidget>

// A small coloured dot that says something about what sits beside it; its label is its accessible name
// and its tooltip, so the colour is never the only way to tell. The `quiet` tone is a hollow ring.
class StatusDot : public QWidget {
    Q_OBJECT

public:
    enum class Tone { quiet, neutral, active, positive, warning, error };

    explicit StatusDot(QWidget *parent = nullptr);

    void setStatus(Tone tone, const QString &label);
    Tone tone() const { return mTone; }
    const QString &label() const { return mLabel; }
    // The dot's colour in the applied theme.
    QColor color() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tone mTone = Tone::quiet;
    QString mLabel;
};
