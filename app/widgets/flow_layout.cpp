/*
 * One pass over the items, arrange, both measures and places: heightForWidth runs it without
 * moving anything, setGeometry runs it with moving, so both wrap by the same rules. It first sorts
 * the shown items into lines, then walks the lines from the top. Items that report themselves
 * empty, such as hidden widgets, take no room and no spacing.
 */
#include "widgets/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent),
      mHorizontalSpacing(horizontalSpacing),
      mVerticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // A layout owns its items; takeAt returns null once none is left, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    mItems.append(item);
}

int FlowLayout::count() const
{
    return static_cast<int>(mItems.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // value() gives null past the end, which is how Qt's loops over a layout find it.
    return mItems.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < mItems.size() ? mItems.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : mItems) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width() + (shown++ > 0 ? mHorizontalSpacing : 0);
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width, height).grownBy(margins);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : mItems) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    return size.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Lines are collected first so that their items can be centred on the line's height.
    struct Placed {
        QLayoutItem *item;
        QSize size;
    };
    std::vector<std::vector<Placed>> lines(1);
    int lineWidth = 0;
    for (QLayoutItem *item : mItems) {
        if (item->isEmpty())
            continue;
        QSize size = item->sizeHint().boundedTo(item->maximumSize()).expandedTo(item->minimumSize());
        // Width first, then height: an item cut to the area may wrap its text and grow taller.
        size.setWidth(std::min(size.width(), std::max(area.width(), 0)));
        if (item->hasHeightForWidth())
            size.setHeight(item->heightForWidth(size.width()));
        const int needed = lineWidth == 0 ? size.width() : lineWidth + mHorizontalSpacing + size.width();
        // In a width of 100 with spacing 8, items of 40 bring the line to 40 and 88; the third
        // would need 136 and starts a new line. The first item stays on the first line, however
        // wide it is.
        if (!lines.back().empty() && needed > area.width()) {
            lines.emplace_back();
            lineWidth = size.width();
        } else {
            lineWidth = needed;
        }
        lines.back().push_back({item, size});
    }
    if (lines.back().empty())
        lines.pop_back();

    int y = area.top();
    for (const auto &line : lines) {
        int lineHeight = 0;
        for (const Placed &placed : line)
            lineHeight = std::max(lineHeight, placed.size.height());
        if (apply) {
            int x = area.left();
            for (const Placed &placed : line) {
                placed.item->setGeometry(QRect(QPoint(x, y + (lineHeight - placed.size.height()) / 2), placed.size));
                x += placed.size.width() + mHorizontalSpacing;
            }
        }
        y += lineHeight + mVerticalSpacing;
    }
    // The last line's spacing is taken off again: lines of 30 and 20 with 8 between move y by 66
    // and use 58.
    const int used = lines.empty() ? 0 : y - mVerticalSpacing - area.top();
    const QMargins margins = contentsMargins();
    return used + margins.top() + margins.bottom();
}
