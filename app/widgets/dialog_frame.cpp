/*
 * Both overloads build the same frame, top to bottom: title, then content as a widget or a layout,
 * then the buttons. The order of the calls is the order on screen.
 */
#include "widgets/dialog_frame.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

QVBoxLayout *frameWithTitle(QDialog *dialog, QWidget *title)
{
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(title);
    // The dialog follows its size hint as the content changes, and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    return layout;
}

void addButtonRow(QVBoxLayout *layout, const QList<QAbstractButton *> &buttons)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // Spare width goes to the stretch, which pushes the buttons right.
    row->addStretch();
    for (QAbstractButton *button : buttons)
        row->addWidget(button);
    layout->addLayout(row);
}

} // namespace

void layOutDialog(QDialog *dialog, QWidget *title, QWidget *content, const QList<QAbstractButton *> &buttons)
{
    QVBoxLayout *layout = frameWithTitle(dialog, title);
    layout->addWidget(content);
    addButtonRow(layout, buttons);
}

void layOutDialog(QDialog *dialog, QWidget *title, QLayout *content, const QList<QAbstractButton *> &buttons)
{
    QVBoxLayout *layout = frameWithTitle(dialog, title);
    layout->addLayout(content);
    addButtonRow(layout, buttons);
}
