/*
 * Creates the shared pieces of the model access forms, each with its parent set and, for fields
 * and error lines, already placed in the caller's layout.
 */
#include "screens/model_access/form_fields.h"

#include "screens/progress_ring.h"
#include "theme/maltrove_style.h"
#include "widgets/outlined_text_field.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>

QLineEdit *addOutlinedLineEdit(QBoxLayout *column, const QString &label, QWidget *parent)
{
    // The caller gets this editor back, not the OutlinedTextField that goes into the layout.
    auto *edit = new QLineEdit(parent);
    auto *field = new OutlinedTextField(edit, parent);
    field->setLabelText(label);
    column->addWidget(field);
    return edit;
}

void maskWithBullets(QLineEdit *edit)
{
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
}

QLabel *addErrorLine(QBoxLayout *column, QWidget *parent)
{
    auto *label = new QLabel(parent);
    setTextColorRole(label, TextColorRole::error);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden from the start, so the caller must both set the text and show the label.
    label->hide();
    column->addWidget(label);
    return label;
}

QWidget *makeLoadingPage(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new ProgressRing(40, page), 0, Qt::AlignCenter);
    return page;
}
