/*
 * Asks for a folder path in a window-modal dialog and hands it back through a coroutine. ask()
 * creates the dialog, waits until it closes and reads the stored result. Enter in the field and
 * the create button both lead to submit(), the one place that stores a folder, so leaving in
 * another way yields none. browse() only writes into the field, and its choice still has to be
 * submitted.
 */
#include "screens/dialogs/create_session_dialog.h"

#include "theme/maltrove_style.h"
#include "theme/material_icons.h"
#include "widgets/dialog_frame.h"
#include "widgets/outlined_text_field.h"
#include "widgets/window_modal_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int fieldWidth = 480;

} // namespace

// Members are initialised in the order the header declares them. The outline takes the field as an
// argument, so the field must stay declared before it.
CreateSessionDialog::CreateSessionDialog(const std::optional<QString> &initialFolder, QWidget *parent)
    : QDialog(parent),
      mProjectPathField(new QLineEdit(initialFolder.value_or(QString()))),
      mProjectPathOutline(new OutlinedTextField(mProjectPathField, this)),
      mBrowseButton(new QPushButton(materialIcon(QStringLiteral("folder_open"), &m3::ColorScheme::primary),
                                    QStringLiteral("浏览…"), this)),
      mCancelButton(new QPushButton(QStringLiteral("取消"), this)),
      mCreateButton(new QPushButton(QStringLiteral("创建"), this))
{
    const QString title = QStringLiteral("创建");
    setWindowTitle(title);
    setAccessibleName(title);
    auto *heading = new QLabel(title, this);
    setTextStyle(heading, TextStyleRole::headlineSmall);

    const QString label = QStringLiteral("项目目录");
    mProjectPathOutline->setLabelText(label);
    connect(mProjectPathField, &QLineEdit::returnPressed, this, &CreateSessionDialog::submit);
    // This also runs when browse() sets the text, so a picked folder clears the error as typing
    // does.
    connect(mProjectPathField, &QLineEdit::textChanged, this, [this] {
        if (mProjectPathOutline->errorText())
            mProjectPathOutline->setErrorText(std::nullopt);
    });

    setButtonVariant(mBrowseButton, ButtonVariant::outlined);
    mBrowseButton->setAccessibleName(QStringLiteral("浏览项目目录"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in the field
    // could then press one besides emitting returnPressed. It is turned off here and on the two
    // buttons below, leaving Enter to submit().
    mBrowseButton->setAutoDefault(false);
    connect(mBrowseButton, &QPushButton::clicked, this, &CreateSessionDialog::browse);
    // The field sizes itself from its editor; a box of the field's width holds it.
    auto *fieldBox = new QWidget(this);
    fieldBox->setFixedWidth(fieldWidth);
    auto *fieldBoxLayout = new QVBoxLayout(fieldBox);
    fieldBoxLayout->setContentsMargins(0, 0, 0, 0);
    fieldBoxLayout->addWidget(mProjectPathOutline);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(8);
    fieldRow->addWidget(fieldBox, 0, Qt::AlignTop);
    fieldRow->addWidget(mBrowseButton, 0, Qt::AlignTop);

    mCancelButton->setAutoDefault(false);
    connect(mCancelButton, &QPushButton::clicked, this, &QDialog::reject);
    setButtonVariant(mCreateButton, ButtonVariant::filled);
    mCreateButton->setAutoDefault(false);
    connect(mCreateButton, &QPushButton::clicked, this, &CreateSessionDialog::submit);
    layOutDialog(this, heading, fieldRow, {mCancelButton, mCreateButton});

    // Each call orders just one pair, so the calls go along the chain from the field to the create
    // button.
    setTabOrder(mProjectPathField, mBrowseButton);
    setTabOrder(mBrowseButton, mCancelButton);
    setTabOrder(mCancelButton, mCreateButton);
    mProjectPathField->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<std::optional<QString>> CreateSessionDialog::ask(QWidget *parent, std::optional<QString> initialFolder)
{
    QPointer<CreateSessionDialog> dialog = new CreateSessionDialog(initialFolder, parent);
    co_await runWindowModal(dialog);
    // The dialog can be destroyed while this coroutine is suspended, for instance together with
    // its parent. The QPointer is then null and the answer is the same as for a cancelled dialog.
    if (!dialog)
        co_return std::nullopt;
    co_return dialog->chosenFolder();
}

// show(), open() and hide() go through this virtual method, so the caret is placed whichever way
// the dialog is opened.
void CreateSessionDialog::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    // Showing gives the field the focus as if by Tab, which selects all of it: the folder is meant to be
    // added to or submitted as it is, so the caret goes to its end with nothing selected.
    if (visible) {
        mProjectPathField->deselect();
        mProjectPathField->setCursorPosition(static_cast<int>(mProjectPathField->text().size()));
    }
}

void CreateSessionDialog::submit()
{
    // A field holding only spaces counts as blank and keeps the dialog open, while " /srv/app " is
    // accepted as "/srv/app". Whether the folder exists is not checked here.
    const QString folder = mProjectPathField->text().trimmed();
    if (folder.isEmpty()) {
        mProjectPathOutline->setErrorText(QStringLiteral("请输入项目目录"));
        return;
    }
    // Stored before accept(), since closing the dialog is what lets ask() go on and read it.
    mChosenFolder = folder;
    accept();
}

void CreateSessionDialog::browse()
{
    // One picker at a time: a further click while it is open does nothing.
    if (mFolderPicker)
        return;
    // The backend runs on this machine by default, so its folders are this machine's folders.
    const QString typed = mProjectPathField->text().trimmed();
    // The picker opens at the typed folder if it exists, else at the home folder. The test for
    // empty text is needed because QDir takes an empty path as the working directory, which does
    // exist.
    const QString start = !typed.isEmpty() && QDir(typed).exists() ? typed : QDir::homePath();
    mFolderPicker = new QFileDialog(this, QStringLiteral("选择项目目录"), start);
    mFolderPicker->setFileMode(QFileDialog::Directory);
    mFolderPicker->setOption(QFileDialog::ShowDirsOnly);
    mFolderPicker->setAttribute(Qt::WA_DeleteOnClose);
    connect(mFolderPicker, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        // Qt reports paths with forward slashes; the field shows them in the platform's form, with
        // backslashes on Windows.
        mProjectPathField->setText(QDir::toNativeSeparators(folder));
        mProjectPathField->setFocus(Qt::OtherFocusReason);
    });
    // WA_DeleteOnClose destroys the picker whether a folder was picked or not. Resetting the
    // pointer here avoids a dangling one and lets browse() open the next picker.
    connect(mFolderPicker, &QObject::destroyed, this, [this] { mFolderPicker = nullptr; });
    // Window-modal and without a nested event loop, like every dialog of the application.
    mFolderPicker->open();
}
