#pragma once

#include "controller/tool_output_request.h"

#include <QFrame>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedLayout;

// A tool's whole output shown under its entry: while it is read, a progress bar with a cancel button;
// then the text in monospace, at most a screenful high, scrolling on its own. It holds the text only
// while it is shown: folding the entry deletes the box.
class ToolOutputBox : public QFrame {
    Q_OBJECT

public:
    explicit ToolOutputBox(QWidget *parent = nullptr);
    ~ToolOutputBox() override;

    // Set by the reader's owner when the box goes or the cancel button is pressed.
    std::shared_ptr<bool> cancelFlag() const { return mCancelled; }
    void setProgress(double fraction);
    void showOutput(const QString &text);
    void showError(const QString &message);

    // The height the box takes in the list at `width`.
    int heightFor(int width) const;
    QPlainTextEdit *textView() const { return mText; }
    bool loading() const;

Q_SIGNALS:
    // The reading was cancelled: the entry folds.
    void cancelRequested();
    void heightChanged();

private:
    std::shared_ptr<bool> mCancelled = std::make_shared<bool>(false);
    QStackedLayout *mStack;
    QWidget *mProgressPage;
    QLabel *mProgressLabel;
    QProgressBar *mProgress;
    QPushButton *mCancel;
    QPlainTextEdit *mText;
};
