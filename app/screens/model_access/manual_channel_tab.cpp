/*
 * Lays out the inputs for a hand-configured channel and moves values between them and a
 * ManualChannelForm. Values and state come in separately: showForm() overwrites the inputs, while
 * render() changes only what surrounds them (page, error line, enabled state, key hint), so it can
 * run at any time without losing typed text. Nothing is checked or sent here: form() hands back
 * the raw text, and the dialog validates it before saving.
 */
#include "screens/model_access/manual_channel_tab.h"

#include "screens/model_access/form_fields.h"
#include "screens/model_access/form_tab_pages.h"
#include "theme/maltrove_style.h"
#include "widgets/switch_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

ManualChannelTab::ManualChannelTab(QWidget *parent) : QWidget(parent), mPages(new FormTabPages(this))
{
    // Parent of the inputs, so that one setEnabled() call in render() locks them together; the
    // error line belongs to mPages and is not affected.
    mFields = new QWidget(mPages->formContent());
    QVBoxLayout *fieldsColumn = FormTabPages::fieldColumn(mFields);

    auto *enabledRow = new QHBoxLayout;
    auto *enabledLabel = new QLabel(QStringLiteral("是否启用"), mFields);
    setTextStyle(enabledLabel, TextStyleRole::bodyLarge);
    mEnabledSwitch = new SwitchButton(mFields);
    mEnabledSwitch->setAccessibleName(enabledLabel->text());
    enabledLabel->setBuddy(mEnabledSwitch);
    enabledRow->addWidget(enabledLabel);
    enabledRow->addStretch();
    enabledRow->addWidget(mEnabledSwitch);
    fieldsColumn->addLayout(enabledRow);

    mUrlField = addOutlinedLineEdit(fieldsColumn, QStringLiteral("URL"), mFields);
    mUrlField->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    mModelField = addOutlinedLineEdit(fieldsColumn, QStringLiteral("Model"), mFields);
    mMaxTokenField = addOutlinedLineEdit(fieldsColumn, QStringLiteral("MaxToken"), mFields);
    // A hint only guides input methods such as on-screen keyboards. Other characters can still be
    // typed, so form() may return text that is no number.
    mMaxTokenField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    mTimeoutField = addOutlinedLineEdit(fieldsColumn, QStringLiteral("第三方 OpenAI 请求超时（分钟）"), mFields);
    mTimeoutField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The hint tells what an empty key does, right under the key.
    auto *keyColumn = new QVBoxLayout;
    // The nested column makes key and hint one row of the form: 4 pixels between the two, the
    // form's own spacing (12) above them.
    keyColumn->setSpacing(4);
    mApiKeyField = addOutlinedLineEdit(keyColumn, QStringLiteral("Key"), mFields);
    maskWithBullets(mApiKeyField);
    mApiKeyHint = new QLabel(mFields);
    setTextStyle(mApiKeyHint, TextStyleRole::bodySmall);
    setTextColorRole(mApiKeyHint, TextColorRole::onSurfaceVariant);
    mApiKeyHint->setContentsMargins(16, 0, 0, 0);
    keyColumn->addWidget(mApiKeyHint);
    fieldsColumn->addLayout(keyColumn);
    mPages->formColumn()->addWidget(mFields);
}

void ManualChannelTab::render(const ModelAccessDialogState &state)
{
    mPages->showState(state.loadingManualConfig, state.manualError);
    mFields->setEnabled(!state.savingManualConfig);
    // Follows what the backend holds, not what is typed, so it does not change while the user
    // edits the key.
    mApiKeyHint->setText(state.apiKeyConfigured ? QStringLiteral("已保存 Key，留空则保留")
                                                : QStringLiteral("未保存 Key"));
}

void ManualChannelTab::showForm(const ManualChannelForm &form)
{
    mEnabledSwitch->setChecked(form.enabled);
    mUrlField->setText(form.url);
    mModelField->setText(form.model);
    mMaxTokenField->setText(form.maxContextTokens);
    mTimeoutField->setText(form.requestTimeoutMinutes);
    mApiKeyField->setText(form.apiKey);
}

ManualChannelForm ManualChannelTab::form() const
{
    return {.enabled = mEnabledSwitch->isChecked(),
            .url = mUrlField->text(),
            .model = mModelField->text(),
            .maxContextTokens = mMaxTokenField->text(),
            .requestTimeoutMinutes = mTimeoutField->text(),
            .apiKey = mApiKeyField->text()};
}

void ManualChannelTab::clearSecrets()
{
    mApiKeyField->clear();
}

bool ManualChannelTab::showsLoading() const
{
    return mPages->showsLoading();
}

QLabel *ManualChannelTab::errorLabel() const
{
    return mPages->errorLine();
}
