#pragma once

#include <qcoro/qcorotask.h>

class QDialog;

// Opens `dialog` window-modal, without a nested event loop, and waits until it closes. Gives the dialog's
// result, or Rejected when the dialog is destroyed before it closes (it went with its parent). The result
// always comes on a later event-loop turn, so the waiting coroutine never runs inside the dialog's own code.
// The dialog is not deleted: the caller reads what it chose first.
QCoro::Task<int> openModalDialog(QDialog *dialog);
