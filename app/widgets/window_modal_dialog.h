#pragma once

#include <QSize>

#include <qcoro/qcorotask.h>

class QDialog;
class QWidget;

// Opens `dialog` window-modal (without a nested event loop) and waits until it closes; completes with its
// result code, or Rejected when the dialog is destroyed first (it goes with its parent). The result is always
// reported on a later event-loop turn, so the waiting coroutine never runs inside the dialog's own code. The
// dialog is deleted afterwards.
QCoro::Task<int> runWindowModal(QDialog *dialog);

// The content area of a large dialog over `parent`: fixed on a large window, a share of it on a small one.
// The window the dialog opens over is what the user sees of the application, so it stands for the screen.
QSize largeDialogContentSize(const QWidget *parent);
