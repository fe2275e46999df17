#pragma once

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <optional>

class OutlinedTextField;
class QFileDialog;
class QLineEdit;
class QPushButton;

// "创建": asks for the project folder of a new session. "创建" (or Enter in the field) closes it with the
// trimmed folder, or shows "请输入项目目录" under a blank field until the text changes; "取消" and Esc close
// it without a result. "浏览…" picks the folder with the platform's folder picker; the field stays editable.
class CreateSessionDialog : public QDialog {
    Q_OBJECT

public:
    explicit CreateSessionDialog(const std::optional<QString> &initialFolder, QWidget *parent = nullptr);

    // Opens the dialog over `parent` and waits until it closes: the folder, or none.
    static QCoro::Task<std::optional<QString>> ask(QWidget *parent, std::optional<QString> initialFolder);

    const std::optional<QString> &chosenFolder() const { return mChosenFolder; }
    QLineEdit *projectPathField() const { return mProjectPathField; }
    OutlinedTextField *projectPathOutline() const { return mProjectPathOutline; }
    QPushButton *browseButton() const { return mBrowseButton; }
    QPushButton *cancelButton() const { return mCancelButton; }
    QPushButton *createButton() const { return mCreateButton; }
    // The folder picker while it is open.
    QFileDialog *folderPicker() const { return mFolderPicker; }

    void setVisible(bool visible) override;

private:
    void submit();
    void browse();

    std::optional<QString> mChosenFolder;
    QLineEdit *mProjectPathField;
    OutlinedTextField *mProjectPathOutline;
    QPushButton *mBrowseButton;
    QPushButton *mCancelButton;
    QPushButton *mCreateButton;
    QFileDialog *mFolderPicker = nullptr;
};
