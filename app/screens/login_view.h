#pragma once

#include "controller/admin_keyring.h"
#include "workspace/remembered_backends.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class BusyButton;
class EditableText;
class QCheckBox;
class QLabel;
class QLineEdit;
class RememberedBackendList;

// What the sign-in screen does; each goes to the controller.
struct LoginViewActions {
    std::function<void()> connect;
    // Puts a remembered backend into the fields.
    std::function<void(const QUrl &address)> chooseBackend;
    // Takes a backend off the remembered ones.
    std::function<void(const QUrl &address)> forgetBackend;
    // The "记住密钥" check box was changed by the operator.
    std::function<void(bool remember)> setRememberKey;
};

// What the sign-in screen shows, from the controller's state.
struct LoginViewInputs {
    std::optional<QString> errorMessage;
    bool busy = false;
    RememberedBackends rememberedBackends;
    bool rememberKey = false;
    KeyringAvailability keyringAvailability = KeyringAvailability::unknown;
};

// The sign-in screen: backend address, the backends signed in to before, admin key, "记住密钥" (or why
// the key cannot be remembered), error line and the sign-in button.
class LoginView : public QWidget {
    Q_OBJECT

public:
    LoginView(EditableText *baseUrlController, EditableText *adminKeyController, LoginViewActions actions,
              QWidget *parent = nullptr);

    void render(const LoginViewInputs &inputs);
    // Puts the keyboard where the operator starts: the key field when an address is filled in.
    void focusFirstField();

    QLineEdit *baseUrlField() const { return mBaseUrlField; }
    RememberedBackendList *rememberedBackendList() const { return mRememberedList; }
    QLineEdit *adminKeyField() const { return mAdminKeyField; }
    // Shown while the address in the field has its key in the keyring: the key field may stay empty.
    QLabel *storedKeyHint() const { return mStoredKeyHint; }
    QCheckBox *rememberKeyBox() const { return mRememberKeyBox; }
    // Shown while the keyring cannot be used: why the key cannot be remembered.
    QLabel *keyringUnavailableNote() const { return mKeyringNote; }
    QLabel *errorLabel() const { return mErrorLabel; }
    BusyButton *connectButton() const { return mConnectButton; }

private:
    // The hint and the list's mark follow the address as it is typed.
    void showAddress();

    LoginViewActions mActions;
    QLineEdit *mBaseUrlField;
    QLabel *mRememberedCaption;
    RememberedBackendList *mRememberedList;
    QLineEdit *mAdminKeyField;
    QLabel *mStoredKeyHint;
    QCheckBox *mRememberKeyBox;
    QLabel *mKeyringNote;
    QLabel *mErrorLabel;
    BusyButton *mConnectButton;
    LoginViewInputs mInputs;
};
