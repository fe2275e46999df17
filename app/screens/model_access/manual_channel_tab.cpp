#include "screens/model_access/manual_channel_tab.h"

#include "screens/model_access/form_fields.h"
#include "theme/maltrove_style.h"
#include "widgets/switch_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int fieldSpacing = 12;

} // namespace

ManualChannelTab::ManualChannelTab(QWidget *parent) : QWidget(parent), mPages(new QStackedWidget(this))
{
    mLoadingPage = makeLoadingPage(mPages);
    mPages->addWidget(mLoadingPage);

    // The fields scroll; the error line stays in sight at the page's foot.
    mFormPage = new QWidget(mPages);
    auto *formLayout = new QVBoxLayout(mFormPage);
    formLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(mFormPage);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    formLayout->addWidget(scroll, 1);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(4, 16, 16, 8);
    column->setSpacing(fieldSpacing);

    mFields = new QWidget(content);
    auto *fieldsColumn = new QVBoxLayout(mFields);
    fieldsColumn->setContentsMargins(0, 0, 0, 0);
    fieldsColumn->setSpacing(fieldSpacing);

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
    mMaxTokenField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    mTimeoutField = addOutlinedLineEdit(fieldsColumn, QStringLiteral("第三方 OpenAI 请求超时（分钟）"), mFields);
    mTimeoutField->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The hint tells what an empty key does, right under the key.
    auto *keyColumn = new QVBoxLayout;
    keyColumn->setSpacing(4);
    mApiKeyField = addOutlinedLineEdit(keyColumn, QStringLiteral("Key"), mFields);
    maskWithBullets(mApiKeyField);
    mApiKeyHint = new QLabel(mFields);
    setTextStyle(mApiKeyHint, TextStyleRole::bodySmall);
    setTextColorRole(mApiKeyHint, TextColorRole::onSurfaceVariant);
    mApiKeyHint->setContentsMargins(16, 0, 0, 0);
    keyColumn->addWidget(mApiKeyHint);
    fieldsColumn->addLayout(keyColumn);
    column->addWidget(mFields);

    column->addStretch();
    scroll->setWidget(content);
    mErrorLabel = addErrorLine(formLayout, mFormPage);
    mErrorLabel->setContentsMargins(4, 8, 16, 0);
    mPages->addWidget(mFormPage);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mPages);
}

void ManualChannelTab::render(const ModelAccessDialogState &state)
{
    mPages->setCurrentWidget(state.loadingManualConfig ? mLoadingPage : mFormPage);
    mFields->setEnabled(!state.savingManualConfig);
    mApiKeyHint->setText(state.apiKeyConfigured ? QStringLiteral("已保存 Key，留空则保留")
                                                : QStringLiteral("未保存 Key"));
    mErrorLabel->setText(state.manualError.value_or(QString()));
    mErrorLabel->setVisible(state.manualError.has_value());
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
    return mPages->currentWidget() == mLoadingPage;
}
