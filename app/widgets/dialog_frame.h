#pragma once

#include <QList>

class QAbstractButton;
class QDialog;
class QLayout;
class QWidget;

// Lays a dialog out as all of ours are: 24-pixel margins (20 at the foot) and 16 between its title, its
// content and the row of `buttons` at the right of the foot. The dialog keeps the size its content asks for.
void layOutDialog(QDialog *dialog, QWidget *title, QWidget *content, const QList<QAbstractButton *> &buttons);
void layOutDialog(QDialog *dialog, QWidget *title, QLayout *content, const QList<QAbstractButton *> &buttons);
