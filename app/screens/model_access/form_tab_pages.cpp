/*
 * Gives a tab two pages, a loading ring and a scrolling form, and switches between them. The
 * constructor installs the stack as the tab's whole content; fields go into mColumn, and showState
 * then picks the page and sets the error line.
 */
#include "screens/model_access/form_tab_pages.h"

#include "screens/model_access/form_fields.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

FormTabPages::FormTabPages(QWidget *tab)
    : QStackedWidget(tab),
      mLoadingPage(makeLoadingPage(this)),
      mFormPage(new QWidget(this))
{
    addWidget(mLoadingPage);

    auto *formLayout = new QVBoxLayout(mFormPage);
    formLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(mFormPage);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    formLayout->addWidget(scroll, 1);
    mContent = new QWidget(scroll);
    auto *content = new QVBoxLayout(mContent);
    content->setContentsMargins(4, 16, 16, 8);
    mColumn = new QVBoxLayout;
    mColumn->setSpacing(fieldSpacing);
    content->addLayout(mColumn);
    // The stretch takes up spare height, so a short form stays at the top.
    content->addStretch();
    scroll->setWidget(mContent);
    // Added to the form page's layout, not to the scrolled content, so the error stays in view
    // while the fields scroll.
    mErrorLine = addErrorLine(formLayout, mFormPage);
    mErrorLine->setContentsMargins(4, 8, 16, 0);
    addWidget(mFormPage);

    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this);
}

QVBoxLayout *FormTabPages::fieldColumn(QWidget *holder)
{
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(fieldSpacing);
    return column;
}

// The error line is on the form page, so an error given while loading shows only once loading
// ends.
void FormTabPages::showState(bool loading, const std::optional<QString> &error)
{
    setCurrentWidget(loading ? mLoadingPage : mFormPage);
    mErrorLine->setText(error.value_or(QString()));
    mErrorLine->setVisible(error.has_value());
}

bool FormTabPages::showsLoading() const
{
    return currentWidget() == mLoadingPage;
}
