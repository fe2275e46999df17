/*
 * Turns a dialog's closing or destruction into one awaited result.
 */
#include "screens/modal_dialog.h"

#include "core/callback_awaiter.h"

#include <QApplication>
#include <QDialog>

#include <functional>
#include <memory>

QCoro::Task<int> openModalDialog(QDialog *dialog)
{
    dialog->open();
    co_return co_await awaitCallback<int>([dialog](auto resume) {
        auto report = std::make_shared<std::function<void(int)>>(std::move(resume));
        const auto reportOnce = [report](int result) {
            // Both signals can arrive, as when a closed dialog is deleted later. The exchange
            // empties the shared function, so only the first resumes the coroutine.
            if (auto resumeNow = std::exchange(*report, nullptr))
                resumeNow(result);
        };
        QObject::connect(dialog, &QDialog::finished, qApp, reportOnce, Qt::QueuedConnection);
        QObject::connect(
            dialog, &QObject::destroyed, qApp, [reportOnce] { reportOnce(QDialog::Rejected); }, Qt::QueuedConnection);
    });
}
