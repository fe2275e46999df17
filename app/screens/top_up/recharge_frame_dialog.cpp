/*
 * Fetches the description of a payment page, shows the page and turns its completion message into
 * the dialog's result. loadFrame() stores what the backend returned or an error text, and render()
 * chooses between the loading, message and frame pages from that state. The reload button on the
 * message page starts loadFrame() again. Accepting or rejecting goes through done(), which ends
 * the lifetime that loadFrame() checks after its wait.
 */
#include "screens/top_up/recharge_frame_dialog.h"

#include "api/api_failures.h"
#include "core/detached_task.h"
#include "screens/progress_ring.h"
#include "screens/top_up/gitee_ai_frame_view.h"
#include "screens/top_up/rounded_outline_box.h"
#include "theme/maltrove_style.h"
#include "theme/material_icons.h"
#include "widgets/dialog_frame.h"
#include "widgets/window_modal_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

RechargeFrameDialog::RechargeFrameDialog(Kind kind, std::shared_ptr<MaltroveApiClient> client, QWidget *parent)
    : QDialog(parent),
      mKind(std::move(kind)),
      mClient(std::move(client))
{
    setWindowTitle(mKind.title);

    auto *title = new QLabel(mKind.title, this);
    setTextStyle(title, TextStyleRole::headlineSmall);

    mContent = new QStackedWidget(this);
    mContent->setFixedSize(largeDialogContentSize(parent));

    mLoadingPage = new QWidget(mContent);
    auto *loadingLayout = new QVBoxLayout(mLoadingPage);
    loadingLayout->addWidget(new ProgressRing(40, mLoadingPage), 0, Qt::AlignCenter);
    mContent->addWidget(mLoadingPage);

    mMessagePage = new QWidget(mContent);
    auto *messageLayout = new QVBoxLayout(mMessagePage);
    messageLayout->addStretch();
    mMessageLabel = new QLabel(mMessagePage);
    mMessageLabel->setAlignment(Qt::AlignCenter);
    mMessageLabel->setWordWrap(true);
    mMessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColorRole(mMessageLabel, TextColorRole::error);
    messageLayout->addWidget(mMessageLabel);
    messageLayout->addSpacing(12);
    mReloadButton = new QPushButton(materialIcon(QStringLiteral("refresh"), &m3::ColorScheme::primary),
                                    QStringLiteral("重新加载"), mMessagePage);
    setButtonVariant(mReloadButton, ButtonVariant::outlined);
    connect(mReloadButton, &QPushButton::clicked, this, [this] { startDetached(loadFrame()); });
    messageLayout->addWidget(mReloadButton, 0, Qt::AlignHCenter);
    messageLayout->addStretch();
    mContent->addWidget(mMessagePage);

    mCloseButton = new QPushButton(QStringLiteral("关闭"), this);
    // Enter does not trigger closing by default, so a stray key press is less likely to abandon a
    // payment.
    mCloseButton->setAutoDefault(false);
    connect(mCloseButton, &QPushButton::clicked, this, &QDialog::reject);
    // Escape closes the dialog also while the page has the keyboard, whatever the page does with keys.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QDialog::reject);
    layOutDialog(this, title, mContent, {mCloseButton});

    startDetached(loadFrame());
}

void RechargeFrameDialog::done(int result)
{
    // Ended before the base class closes the dialog, so a fetch that finishes afterwards neither
    // changes the state nor creates a web view in a closed dialog. Both accept() and reject() pass
    // through here.
    mLifetime.end();
    QDialog::done(result);
}

QCoro::Task<> RechargeFrameDialog::loadFrame()
{
    const AliveToken open = mLifetime.token();
    // The coroutine's own reference keeps the client alive during the request, even if the dialog
    // and its mClient are destroyed meanwhile.
    const std::shared_ptr<MaltroveApiClient> client = mClient;
    mLoadingFrame = true;
    // The previous error is cleared first, so a reload that succeeds with empty content shows the
    // empty text and not the old failure.
    mFrameError.reset();
    render();
    try {
        const GiteeAiFrameContent content = co_await (client.get()->*mKind.fetchFrame)();
        // Checked before any member is touched, here and in both handlers, because a request can
        // also fail after the dialog has closed.
        if (!open)
            co_return;
        mFrameHtml = content.html;
        mFrameUrl = content.url;
        if (mKind.passesStartupScript)
            mFrameStartupScript = content.startupScript;
        mLoadingFrame = false;
    } catch (const MaltroveApiException &error) {
        if (!open)
            co_return;
        mLoadingFrame = false;
        // A backend error brings its own message for the operator; other exceptions get the fixed
        // text of this Kind.
        mFrameError = error.message;
    } catch (...) {
        if (!open)
            co_return;
        mLoadingFrame = false;
        mFrameError = mKind.loadFailureText;
    }
    render();
}

void RechargeFrameDialog::handleFrameMessage(const Json &payload)
{
    const auto action = payload.find("action");
    // The type is tested before the value is read, since get<std::string>() throws on anything but
    // a string. Other actions are ignored and leave the dialog open.
    if (action != payload.end() && action->is_string() && action->get<std::string>() == "rechargeComplete")
        accept();
}

void RechargeFrameDialog::render()
{
    if (mLoadingFrame) {
        mContent->setCurrentWidget(mLoadingPage);
        return;
    }
    const QString html = mFrameHtml.value_or(QString());
    const QString url = mFrameUrl.value_or(QString());
    // Either HTML or an address is enough to show the frame. With neither, the message page shows
    // the stored error, or the empty text when the fetch itself succeeded.
    if (html.isEmpty() && url.isEmpty()) {
        mMessageLabel->setText(mFrameError.value_or(mKind.emptyText));
        mContent->setCurrentWidget(mMessagePage);
        return;
    }
    const QString startupScript = mKind.passesStartupScript ? mFrameStartupScript.value_or(QString()) : QString();
    // The frame view is created on the first usable content and then kept, so later content reuses
    // its web engine view instead of preparing another.
    if (mFrameView) {
        mFrameView->setContent(html, url, startupScript);
    } else {
        mFrameView = new GiteeAiFrameView(html, url, startupScript,
                                          [this](const Json &payload) { handleFrameMessage(payload); });
        mFramePage = new RoundedOutlineBox(mFrameView, 4, mContent);
        mContent->addWidget(mFramePage);
    }
    mContent->setCurrentWidget(mFramePage);
}

QCoro::Task<bool> runRechargeFrameDialog(RechargeFrameDialog *dialog)
{
    // co_await binds more tightly than ==, so the awaited result is what gets compared.
    co_return co_await runWindowModal(dialog) == QDialog::Accepted;
}
