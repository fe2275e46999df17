#include "screens/login_view.h"

#include "screens/busy_button.h"
#include "screens/text_binding.h"
#include "theme/maltrove_style.h"
#include "theme/material_icons.h"
#include "widgets/outlined_text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr int maximumColumnWidth = 420;

QLineEdit *addOutlinedField(QVBoxLayout *column, const QString &label, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    auto *field = new OutlinedTextField(edit, parent);
    field->setLabelText(label);
    column->addWidget(field);
    column->addSpacing(12);
    return edit;
}

} // namespace

LoginView::LoginView(EditableText *baseUrlController, EditableText *adminKeyController, std::function<void()> onConnect,
                     QWidget *parent)
    : QWidget(parent),
      mOnConnect(std::move(onConnect))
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

    mAdminKeyField = addOutlinedField(columnLayout, QStringLiteral("admin key"), column);
    mAdminKeyField->setEchoMode(QLineEdit::Password);
    // Every hidden character shows as "•".
    mAdminKeyField->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    bindLineEdit(mAdminKeyField, adminKeyController);
    connect(mAdminKeyField, &QLineEdit::returnPressed, this, [this] {
        if (!mBusy)
            mOnConnect();
    });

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
    connect(mConnectButton, &QPushButton::clicked, this, [this] { mOnConnect(); });
    columnLayout->addWidget(mConnectButton);

    auto *outer = new QVBoxLayout(this);
    outer->addStretch();
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch();
    column->setMinimumWidth(std::min(maximumColumnWidth, 360));
}

void LoginView::render(const std::optional<QString> &errorMessage, bool busy)
{
    mBusy = busy;
    mErrorLabel->setVisible(errorMessage.has_value());
    mErrorLabel->setText(errorMessage.value_or(QString()));
    mConnectButton->setBusy(busy);
}
