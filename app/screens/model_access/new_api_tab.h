#pragma once

#include "model_access/model_access_form.h"
#include "screens/model_access/model_access_dialog_state.h"

#include <QWidget>

class FormTabPages;
class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;

// The NewAPI tab: registers an account at a NewAPI gateway and makes it the agent's main channel in one
// step. E-mail and password are shown; the gateway address and model sit under "更多设置".
class NewApiTab : public QWidget {
    Q_OBJECT

public:
    explicit NewApiTab(QWidget *parent = nullptr);

    void render(const ModelAccessDialogState &state);
    // The visible fields from `form`, and back into it.
    void showForm(const NewApiRegisterForm &form);
    void readForm(NewApiRegisterForm &form) const;
    // Empties the password (never kept once the dialog goes).
    void clearSecrets();

    QLineEdit *emailField() const { return mEmailField; }
    QLineEdit *passwordField() const { return mPasswordField; }
    QLineEdit *baseUrlField() const { return mBaseUrlField; }
    QLineEdit *modelField() const { return mModelField; }
    QToolButton *moreSettingsButton() const { return mMoreSettingsButton; }
    QWidget *fields() const { return mFields; }
    QLabel *introLabel() const { return mIntroLabel; }
    QLabel *errorLabel() const;
    QProgressBar *progressBar() const { return mProgressBar; }
    bool showsLoading() const;

private:
    FormTabPages *mPages;
    QProgressBar *mProgressBar;
    QLabel *mIntroLabel;
    QWidget *mFields;
    QLineEdit *mEmailField;
    QLineEdit *mPasswordField;
    QToolButton *mMoreSettingsButton;
    QWidget *mMoreSettings;
    QLineEdit *mBaseUrlField;
    QLineEdit *mModelField;
};
