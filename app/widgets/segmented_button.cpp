#include "widgets/segmented_button.h"

#include "theme/material_icons.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

SegmentedButton::SegmentedButton(QWidget *parent) : QWidget(parent), mGroup(new QButtonGroup(this))
{
    mGroup->setExclusive(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(mGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (id != mSelected) {
            mSelected = id;
            Q_EMIT selectionChanged(id);
        }
    });
}

void SegmentedButton::setSegments(const std::vector<Segment> &segments)
{
    for (QToolButton *button : mButtons) {
        mGroup->removeButton(button);
        delete button;
    }
    mButtons.clear();
    mSelected = -1;
    const int count = static_cast<int>(segments.size());
    for (int i = 0; i < count; ++i) {
        auto *button = new QToolButton(this);
        button->setText(segments[i].label);
        if (!segments[i].icon.isEmpty()) {
            // The selected segment shows its own icon (no check mark) in the selected content colour.
            button->setIcon(
                materialIcon(segments[i].icon, &m3::ColorScheme::onSurface, &m3::ColorScheme::onSecondaryContainer));
            button->setIconSize(QSize(18, 18));
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        const char *position = count == 1 ? "only" : i == 0 ? "first" : i == count - 1 ? "last" : "middle";
        button->setProperty("m3Segment", QString::fromLatin1(position));
        mGroup->addButton(button, i);
        layout()->addWidget(button);
        mButtons.push_back(button);
    }
}

int SegmentedButton::count() const
{
    return static_cast<int>(mButtons.size());
}

QToolButton *SegmentedButton::segmentButton(int index) const
{
    return index >= 0 && index < count() ? mButtons[index] : nullptr;
}

int SegmentedButton::selectedIndex() const
{
    return mGroup->checkedId();
}

void SegmentedButton::setSelectedIndex(int index)
{
    if (QToolButton *button = segmentButton(index)) {
        button->setChecked(true);
        mSelected = index;
    }
}
