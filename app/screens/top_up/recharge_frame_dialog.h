#pragma once

#include "api/json.h"
#include "api/maltrove_api_client.h"
#include "core/lifetime.h"

#include <QDialog>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class GiteeAiFrameView;
class QLabel;
class QPushButton;
class QStackedWidget;

// A modal dialog showing a provider's payment page: it asks the backend what to show, shows it in a
// GiteeAiFrameView, and closes with Accepted when the page reports "rechargeComplete". The close button
// (and Escape) close it without a result. GiteeAiRechargeDialog and NewApiRechargeDialog differ only in
// their Kind.
class RechargeFrameDialog : public QDialog {
    Q_OBJECT

public:
    bool loadingFrame() const { return mLoadingFrame; }
    const std::optional<QString> &frameError() const { return mFrameError; }
    GiteeAiFrameView *frameView() const { return mFrameView; }
    QLabel *messageLabel() const { return mMessageLabel; }
    QPushButton *reloadButton() const { return mReloadButton; }
    QPushButton *closeButton() const { return mCloseButton; }

    void done(int result) override;

protected:
    struct Kind {
        QString title;
        QCoro::Task<GiteeAiFrameContent> (MaltroveApiClient::*fetchFrame)();
        bool passesStartupScript;
        QString emptyText; // the description has neither HTML nor an address
        QString loadFailureText; // fetching failed for a reason other than a backend error
    };

    RechargeFrameDialog(Kind kind, std::shared_ptr<MaltroveApiClient> client, QWidget *parent);

private:
    QCoro::Task<> loadFrame();
    void handleFrameMessage(const Json &payload);
    void render();

    const Kind mKind;
    const std::shared_ptr<MaltroveApiClient> mClient;

    bool mLoadingFrame = true;
    std::optional<QString> mFrameError;
    std::optional<QString> mFrameHtml;
    std::optional<QString> mFrameUrl;
    std::optional<QString> mFrameStartupScript;

    QStackedWidget *mContent;
    QWidget *mLoadingPage;
    QWidget *mMessagePage;
    QLabel *mMessageLabel;
    QPushButton *mReloadButton;
    QPushButton *mCloseButton;
    GiteeAiFrameView *mFrameView = nullptr;
    QWidget *mFramePage = nullptr;
    // Ends when the dialog closes: steps after a wait run only while it is open.
    Lifetime mLifetime;
};

// Opens `dialog` window-modal (without a nested event loop) and waits until it closes; true when it
// closed with Accepted. A dialog that goes with its parent before closing counts as closed without a
// result. The dialog is deleted afterwards.
QCoro::Task<bool> runRechargeFrameDialog(RechargeFrameDialog *dialog);
