/*
 * Opens a dialog without blocking and lets a coroutine await its result. finishedResult turns the
 * dialog's signals into one resumption, and runWindowModal then schedules the dialog's deletion,
 * so callers must not keep using it.
 */
#include "widgets/window_modal_dialog.h"

#include "core/callback_awaiter.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QScreen>

#include <functional>
#include <memory>

namespace {

QCoro::Task<int> finishedResult(QDialog *dialog)
{
    // Built apart from the co_await: g++ 12 mishandles a lambda temporary inside one.
    auto finishing = awaitCallback<int>([dialog](auto resume) {
        auto report = std::make_shared<std::function<void(int)>>(std::move(resume));
        const auto reportOnce = [report](int result) {
            // Emptying the shared callback makes the first signal win; destruction after finished
            // does nothing more.
            if (auto resumeNow = std::exchange(*report, nullptr))
                resumeNow(result);
        };
        // Queued to qApp, so the coroutine resumes outside the dialog's own call stack, even once
        // the dialog is gone.
        QObject::connect(dialog, &QDialog::finished, qApp, reportOnce, Qt::QueuedConnection);
        QObject::connect(
            dialog, &QObject::destroyed, qApp, [reportOnce] { reportOnce(QDialog::Rejected); }, Qt::QueuedConnection);
    });
    co_return co_await finishing;
}

} // namespace

QCoro::Task<int> runWindowModal(QDialog *dialog)
{
    QPointer<QDialog> guard(dialog);
    dialog->open();
    const int result = co_await finishedResult(dialog);
    // Null if the dialog was destroyed while awaited.
    if (guard)
        guard->deleteLater();
    co_return result;
}

QSize largeDialogContentSize(const QWidget *parent)
{
    QSize screen = parent ? parent->window()->size() : QSize();
    if (screen.isEmpty())
        screen = QApplication::primaryScreen()->availableSize();
    // A window of 1000 by 600 gives 780 by 408.
    return {screen.width() > 900 ? 780 : static_cast<int>(0.86 * screen.width()),
            screen.height() > 760 ? 580 : static_cast<int>(0.68 * screen.height())};
}
