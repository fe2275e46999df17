#pragma once

#include "workspace/remembered_backends.h"

#include <QListWidget>
#include <QUrl>

// The backends signed in to before, the most recent first, on the sign-in screen. One stop for the
// keyboard: the arrows move through the addresses, Enter or Space chooses one, Delete forgets it. The
// mouse chooses with a click and forgets with the cross at the row's end. A key icon marks the backends
// whose key waits in the keyring.
class RememberedBackendList : public QListWidget {
    Q_OBJECT

public:
    explicit RememberedBackendList(QWidget *parent = nullptr);

    // Shows `backends`, marking the one `fieldAddress` reaches as the current one.
    void render(const RememberedBackends &backends, const QUrl &fieldAddress);
    // The address of a row.
    static QUrl addressOf(const QListWidgetItem *item);

Q_SIGNALS:
    void chosen(const QUrl &address);
    void forgetRequested(const QUrl &address);

protected:
    // The selection marks the address in the field; the keyboard moves only the current row, shown by a
    // focus ring, until Enter or Space chooses it.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void keyPressEvent(QKeyEvent *event) override;
    // A click on a row's cross forgets its backend and neither selects nor chooses the row.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The row whose cross is at `point` of the viewport, if any.
    QListWidgetItem *removeIconAt(const QPoint &point) const;
    void fitHeightToRows();

    RememberedBackends mShown;
};
