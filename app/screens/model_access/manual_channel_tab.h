#pragma once

#include "model_access/model_access_form.h"
#include "screens/model_access/model_access_dialog_state.h"

#include <QWidget>

class FormTabPages;
class QLabel;
class QLineEdit;
class SwitchButton;

// The "OpenAI" tab: the agent's main channel, an OpenAI-compatible endpoint configured by hand.
class ManualChannelTab : public QWidget {
    Q_OBJECT

public:
    explicit ManualChannelTab(QWidget *parent = nullptr);

    void render(const ModelAccessDialogState &state);
    void showForm(const ManualChannelForm &form);
    ManualChannelForm form() const;
    // Empties the key field (a key is never kept once the dialog goes).
    void clearSecrets();

    SwitchButton *enabledSwitch() const { return mEnabledSwitch; }
    QLineEdit *urlField() const { return mUrlField; }
    QLineEdit *modelField() const { return mModelField; }
    QLineEdit *maxTokenField() const { return mMaxTokenField; }
    QLineEdit *timeoutField() const { return mTimeoutField; }
    QLineEdit *apiKeyField() const { return mApiKeyField; }
    QWidget *fields() const { return mFields; }
    QLabel *apiKeyHint() const { return mApiKeyHint; }
    QLabel *errorLabel() const;
    bool showsLoading() const;

private:
    FormTabPages *mPages;
    QWidget *mFields;
    SwitchButton *mEnabledSwitch;
    QLineEdit *mUrlField;
    QLineEdit *mModelField;
    QLineEdit *mMaxTokenField;
    QLineEdit *mTimeoutField;
    QLineEdit *mApiKeyField;
    QLabel *mApiKeyHint;
};
