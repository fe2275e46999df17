#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class BusyButton;
class EditableText;
class QLabel;
class QLineEdit;

// The sign-in screen: backend address, admin key, error line and the sign-in button.
class LoginView : public QWidget {
    Q_OBJECT

public:
    LoginView(EditableText *baseUrlController, EditableText *adminKeyController, std::function<void()> onConnect,
              QWidget *parent = nullptr);

    void render(const std::optional<QString> &errorMessage, bool busy);

    QLineEdit *baseUrlField() const { return mBaseUrlField; }
    QLineEdit *adminKeyField() const { return mAdminKeyField; }
    QLabel *errorLabel() const { return mErrorLabel; }
    BusyButton *connectButton() const { return mConnectButton; }

private:
    std::function<void()> mOnConnect;
    QLineEdit *mBaseUrlField;
    QLineEdit *mAdminKeyField;
    QLabel *mErrorLabel;
    BusyButton *mConnectButton;
    bool mBusy = false;
};
