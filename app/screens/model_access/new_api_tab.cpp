/*
 * Shows the registration form and turns the dialog's state into what is visible around it.
 * showForm() and readForm() copy the same four values in opposite directions, and render() leaves
 * those values alone, so a state change during editing loses nothing. The tab starts no request
 * itself: the dialog reads the form, runs the registration and calls render() before and after it.
 */
#include "screens/model_access/new_api_tab.h"

#include "screens/model_access/form_fields.h"
#include "screens/model_access/form_tab_pages.h"
#include "theme/maltrove_style.h"
#include "theme/material_icons.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

NewApiTab::NewApiTab(QWidget *parent) : QWidget(parent), mPages(new FormTabPages(this))
{
    QWidget *content = mPages->formContent();
    QVBoxLayout *column = mPages->formColumn();
    mProgressBar = new QProgressBar(content);
    // Indeterminate: a registration reports no progress of its own.
    mProgressBar->setRange(0, 0);
    mProgressBar->setTextVisible(false);
    mProgressBar->hide();
    column->addWidget(mProgressBar);

    mIntroLabel = new QLabel(QStringLiteral("在线接入，自动完成大模型配置。请填写要注册的邮箱、密码"), content);
    mIntroLabel->setWordWrap(true);
    setTextColorRole(mIntroLabel, TextColorRole::onSurfaceVariant);
    column->addWidget(mIntroLabel);

    // Holds the inputs and the extra settings with their button, so disabling this one widget
    // locks the whole form. The progress bar and intro are outside it and keep their normal look
    // during a registration.
    mFields = new QWidget(content);
    QVBoxLayout *fieldsColumn = FormTabPages::fieldColumn(mFields);
    mEmailField = addOutlinedLineEdit(fieldsColumn, QStringLiteral("邮箱（账号）"), mFields);
    mEmailField->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    mPasswordField = addOutlinedLineEdit(fieldsColumn, QStringLiteral("密码"), mFields);
    maskWithBullets(mPasswordField);

    mMoreSettingsButton = new QToolButton(mFields);
    mMoreSettingsButton->setText(QStringLiteral("更多设置"));
    mMoreSettingsButton->setCheckable(true);
    mMoreSettingsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    mMoreSettingsButton->setIcon(materialIcon(QStringLiteral("expand_more")));
    setTextStyle(mMoreSettingsButton, TextStyleRole::titleSmall);
    fieldsColumn->addWidget(mMoreSettingsButton, 0, Qt::AlignLeft);

    mMoreSettings = new QWidget(mFields);
    QVBoxLayout *moreColumn = FormTabPages::fieldColumn(mMoreSettings);
    mBaseUrlField = addOutlinedLineEdit(moreColumn, QStringLiteral("URL"), mMoreSettings);
    mBaseUrlField->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    mModelField = addOutlinedLineEdit(moreColumn, QStringLiteral("模型"), mMoreSettings);
    // Matches the button's initial unchecked state; toggled fires only on a change, so it would
    // not hide the widget at the start.
    mMoreSettings->hide();
    fieldsColumn->addWidget(mMoreSettings);
    // Toggled covers both clicks and setChecked() calls. Folding only hides the two fields: they
    // keep their text, and readForm() still reads them.
    connect(mMoreSettingsButton, &QToolButton::toggled, this, [this](bool expanded) {
        mMoreSettings->setVisible(expanded);
        mMoreSettingsButton->setIcon(
            materialIcon(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more")));
    });
    column->addWidget(mFields);
}

void NewApiTab::render(const ModelAccessDialogState &state)
{
    mPages->showState(state.loadingNewApiConnection, state.newApiError);
    mProgressBar->setVisible(state.registeringNewApi);
    // Hidden only once a status says connected. While the load runs or after it failed there is no
    // status, and the intro counts as needed.
    mIntroLabel->setVisible(!(state.newApiStatus && state.newApiStatus->connected));
    mFields->setEnabled(!state.registeringNewApi);
}

void NewApiTab::showForm(const NewApiRegisterForm &form)
{
    mEmailField->setText(form.email);
    mPasswordField->setText(form.password);
    mBaseUrlField->setText(form.baseUrl);
    mModelField->setText(form.model);
}

// Overwrites just the four values that have a field; the caller passes a form whose other values
// are already set, and they go through unchanged.
void NewApiTab::readForm(NewApiRegisterForm &form) const
{
    form.email = mEmailField->text();
    form.password = mPasswordField->text();
    form.baseUrl = mBaseUrlField->text();
    form.model = mModelField->text();
}

void NewApiTab::clearSecrets()
{
    mPasswordField->clear();
}

bool NewApiTab::showsLoading() const
{
    return mPages->showsLoading();
}

QLabel *NewApiTab::errorLabel() const
{
    return mPages->errorLine();
}
