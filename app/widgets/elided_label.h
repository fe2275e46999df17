#pragma once

#include <QString>
#include <QWidget>

// A text of at most a given number of lines, wrapped at the widget's width and cut with an ellipsis when
// it needs more. Takes its font and colour from the widget (style sheet text roles apply).
class ElidedLabel : public QWidget {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    const QString &text() const { return mText; }
    void setText(const QString &text);
    void setMaximumLines(int lines);
    void setAlignment(Qt::Alignment alignment);

    // The text does not fit in the lines at the current width and shows an ellipsis.
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return mMaximumLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Line {
        QString text;
        qreal width = 0;
    };
    // The lines shown at `width`: the last one elided when the text goes on past it.
    std::vector<Line> linesFor(int width, bool *elided = nullptr) const;

    QString mText;
    int mMaximumLines = 1;
    Qt::Alignment mAlignment = Qt::AlignLeft | Qt::AlignVCenter;
};
