#pragma once

#include <QLayout>
#include <QList>

// Lays its items out left to right and starts a new line when the next item does not fit, like words in a
// paragraph. Items keep their preferred size (cut to the width when one alone is wider); each line is as
// tall as its tallest item, and items are centred vertically in it.
class FlowLayout : public QLayout {
    Q_OBJECT

public:
    explicit FlowLayout(QWidget *parent = nullptr, int horizontalSpacing = 8, int verticalSpacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // One line holding every item.
    QSize sizeHint() const override;
    // The widest item alone.
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in `rect` when `apply`; returns the height used.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> mItems;
    int mHorizontalSpacing;
    int mVerticalSpacing;
};
