#pragma once

#include "engine/webview/web_view_controller.h"

#include <QWidget>

class QLabel;
class QPushButton;

// What the provider's page last asked with a script dialog, on a card over the top of the page. The page
// had its answer already (see WebViewController::pageDialogShown): the card only tells the operator, who
// can put it away with "确定" and go on using the page and the dialog around it. A newer dialog takes the
// card's place; once the page is stopped from showing more, the card says so.
class PageDialogCard : public QWidget {
    Q_OBJECT

public:
    explicit PageDialogCard(QWidget *parent = nullptr);

    void showDialog(engine::WebViewDialogKind kind, const QString &message);
    void showSuppressed();

    QLabel *headingLabel() const { return mHeading; }
    QLabel *messageLabel() const { return mMessage; }
    QLabel *suppressedLabel() const { return mSuppressed; }
    QPushButton *dismissButton() const { return mDismiss; }

private:
    void present();

    QLabel *mHeading;
    QLabel *mMessage;
    QLabel *mSuppressed;
    QPushButton *mDismiss;
};
