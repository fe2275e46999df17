/*
 * Builds the sign-in form as a centred column and keeps it in step with the controller's state.
 * The two text fields are bound to the EditableText objects passed in, while the other input
 * leaves through LoginViewActions. render stores its inputs and then calls showAddress, which also
 * runs on every change of the address text; so the list's mark and the stored-key hint always come
 * from the last inputs together with the text now in the field.
 */
#include "screens/login_view.h"

#include "screens/busy_button.h"
#include "screens/remembered_backend_list.h"
#include "screens/text_binding.h"
#include "theme/maltrove_style.h"
#include "theme/material_icons.h"
#include "widgets/check_box.h"
#include "widgets/outlined_text_field.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr int maximumColumnWidth = 420;

// Returns the inner editor, which callers bind and read; the layout holds the OutlinedTextField
// around it.
QLineEdit *addOutlinedField(QVBoxLayout *column, const QString &label, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    auto *field = new OutlinedTextField(edit, parent);
    field->setLabelText(label);
    column->addWidget(field);
    return edit;
}

// Starts hidden; render or showAddress shows it when it applies. They also reuse its text as an
// accessible description, so the wording is kept in one place.
QLabel *addSupportingText(QVBoxLayout *column, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    setTextStyle(label, TextStyleRole::bodySmall);
    setTextColorRole(label, TextColorRole::onSurfaceVariant);
    label->setWordWrap(true);
    label->hide();
    column->addWidget(label);
    return label;
}

} // namespace

LoginView::LoginView(EditableText *baseUrlController, EditableText *adminKeyController, LoginViewActions actions,
                     QWidget *parent)
    : QWidget(parent),
      mActions(std::move(actions))
{
    auto *column = new QWidget(this);
    column->setMaximumWidth(maximumColumnWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(24, 24, 24, 24);
    columnLayout->setSpacing(4);

    auto *heading = new QLabel(QStringLiteral("Maltrove"), column);
    setTextStyle(heading, TextStyleRole::headlineMedium);
    columnLayout->addWidget(heading);
    columnLayout->addSpacing(20);

    mBaseUrlField = addOutlinedField(columnLayout, QStringLiteral("后端地址"), column);
    mBaseUrlField->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    bindLineEdit(mBaseUrlField, baseUrlController);
    // Connected after the binding on purpose: showAddress uses the list, the hint and the key
    // field, which are created further down. Text that the binding puts in at once must not reach
    // it before they exist.
    connect(mBaseUrlField, &QLineEdit::textChanged, this, &LoginView::showAddress);

    mRememberedCaption = new QLabel(QStringLiteral("最近使用的后端"), column);
    setTextStyle(mRememberedCaption, TextStyleRole::labelMedium);
    setTextColorRole(mRememberedCaption, TextColorRole::onSurfaceVariant);
    mRememberedList = new RememberedBackendList(column);
    mRememberedCaption->setBuddy(mRememberedList);
    columnLayout->addSpacing(8);
    columnLayout->addWidget(mRememberedCaption);
    columnLayout->addWidget(mRememberedList);
    mRememberedCaption->hide();
    mRememberedList->hide();
    // The address is handed over first, then the keyboard moves on to the key, the next thing to
    // fill in.
    connect(mRememberedList, &RememberedBackendList::chosen, this, [this](const QUrl &address) {
        if (mActions.chooseBackend)
            mActions.chooseBackend(address);
        mAdminKeyField->setFocus(Qt::OtherFocusReason);
    });
    connect(mRememberedList, &RememberedBackendList::forgetRequested, this, [this](const QUrl &address) {
        if (mActions.forgetBackend)
            mActions.forgetBackend(address);
    });
    columnLayout->addSpacing(12);

    mAdminKeyField = addOutlinedField(columnLayout, QStringLiteral("admin key"), column);
    mAdminKeyField->setEchoMode(QLineEdit::Password);
    // Every hidden character shows as "•".
    mAdminKeyField->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    bindLineEdit(mAdminKeyField, adminKeyController);
    // Return does not go through the button, so this handler checks for itself, in the last
    // rendered inputs, that no sign-in is running.
    connect(mAdminKeyField, &QLineEdit::returnPressed, this, [this] {
        if (!mInputs.busy && mActions.connect)
            mActions.connect();
    });
    mStoredKeyHint =
        addSupportingText(columnLayout, QStringLiteral("系统密钥环中已有这个后端的密钥，可留空直接登录"), column);
    columnLayout->addSpacing(8);

    mRememberKeyBox = new CheckBox(QStringLiteral("记住密钥"), column);
    mRememberKeyBox->setToolTip(QStringLiteral("把 admin key 存入系统密钥环，下次启动自动登录"));
    // `clicked` comes only from the operator's own action, not from setChecked, so the setChecked
    // in render does not report back as a changed choice.
    connect(mRememberKeyBox, &QCheckBox::clicked, this, [this](bool checked) {
        if (mActions.setRememberKey)
            mActions.setRememberKey(checked);
    });
    columnLayout->addWidget(mRememberKeyBox);
    mKeyringNote = addSupportingText(columnLayout, QStringLiteral("系统密钥环不可用，密钥不会被记住"), column);
    // The check box is disabled then, so the keyboard and screen readers stop here to learn why.
    mKeyringNote->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mKeyringNote->setFocusPolicy(Qt::StrongFocus);
    columnLayout->addSpacing(8);

    mErrorLabel = new QLabel(column);
    setTextColorRole(mErrorLabel, TextColorRole::error);
    mErrorLabel->setWordWrap(true);
    mErrorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mErrorLabel->hide();
    columnLayout->addWidget(mErrorLabel);
    columnLayout->addSpacing(8);

    mConnectButton = new BusyButton(materialIcon(QStringLiteral("login"), &m3::ColorScheme::onPrimary),
                                    QStringLiteral("登录"), column);
    setButtonVariant(mConnectButton, ButtonVariant::filled);
    mConnectButton->setDefault(true);
    connect(mConnectButton, &QPushButton::clicked, this, [this] {
        if (mActions.connect)
            mActions.connect();
    });
    columnLayout->addWidget(mConnectButton);

    auto *outer = new QVBoxLayout(this);
    outer->addStretch();
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch();
    // The smaller of 420 and 360 is 360, so the column stays between 360 and 420 wide; the minimum
    // can never exceed the maximum.
    column->setMinimumWidth(std::min(maximumColumnWidth, 360));
}

void LoginView::render(const LoginViewInputs &inputs)
{
    // Must come before showAddress below, which reads mInputs rather than the parameter; the key
    // field's Return handler reads it too.
    mInputs = inputs;
    mErrorLabel->setVisible(inputs.errorMessage.has_value());
    mErrorLabel->setText(inputs.errorMessage.value_or(QString()));
    mConnectButton->setBusy(inputs.busy);

    const bool anyRemembered = !inputs.rememberedBackends.empty();
    mRememberedCaption->setVisible(anyRemembered);
    mRememberedList->setVisible(anyRemembered);

    // Only `unavailable` counts as unusable: while the state is still `unknown`, the check box
    // stays enabled and the note hidden.
    const bool keyringUsable = inputs.keyringAvailability != KeyringAvailability::unavailable;
    mRememberKeyBox->setEnabled(keyringUsable);
    // Without a usable keyring the box shows unchecked even if rememberKey is true; the stored
    // input itself is left as it is.
    mRememberKeyBox->setChecked(keyringUsable && inputs.rememberKey);
    mRememberKeyBox->setAccessibleDescription(keyringUsable ? QString() : mKeyringNote->text());
    mKeyringNote->setVisible(!keyringUsable);
    showAddress();
}

void LoginView::showAddress()
{
    // Strict parsing makes a malformed address an invalid QUrl instead of a silently corrected
    // one. Half-typed text passes through here as well, since this runs on each edit.
    const QUrl address(mBaseUrlField->text().trimmed(), QUrl::StrictMode);
    mRememberedList->render(mInputs.rememberedBackends, address);
    const bool keyStored = mInputs.keyringAvailability != KeyringAvailability::unavailable
        && mInputs.rememberedBackends.keyInKeyring(address);
    mStoredKeyHint->setVisible(keyStored);
    mAdminKeyField->setAccessibleDescription(keyStored ? mStoredKeyHint->text() : QString());
}

// An address of spaces alone counts as empty, as the text is trimmed here just as in showAddress.
void LoginView::focusFirstField()
{
    (mBaseUrlField->text().trimmed().isEmpty() ? mBaseUrlField : mAdminKeyField)->setFocus(Qt::OtherFocusReason);
}
