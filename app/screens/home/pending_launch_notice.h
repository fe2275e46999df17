#pragma once

#include <QWidget>

class QLabel;

// The band under the toolbar telling the operator what a held task waits for (a top-up, or model access
// to be set up): a wallet icon and the text, wrapped as needed, on a lightly tinted background.
class PendingLaunchNotice : public QWidget {
    Q_OBJECT

public:
    explicit PendingLaunchNotice(QWidget *parent = nullptr);

    void setText(const QString &text);
    QLabel *textLabel() const { return mText; }

private:
    QLabel *mText;
};
