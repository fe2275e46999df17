#pragma once

#include <QString>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QWidget;

// Building blocks of the model access dialog's two forms.

// An outlined single-line field labelled `label`, added to `column`; returns its editor.
QLineEdit *addOutlinedLineEdit(QBoxLayout *column, const QString &label, QWidget *parent);
// Hides what is typed, each character shown as "•".
void maskWithBullets(QLineEdit *edit);
// A wrapping line for a tab's failure, in the error colour, hidden while there is none.
QLabel *addErrorLine(QBoxLayout *column, QWidget *parent);
// A page with only a centred progress ring, shown while a tab loads.
QWidget *makeLoadingPage(QWidget *parent);
