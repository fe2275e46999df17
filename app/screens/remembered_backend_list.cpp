/*
 * Lists recent backend addresses and reports what the user wants done with one, through the
 * signals chosen and forgetRequested; it changes no stored data itself. The owner answers by
 * calling render() with the new entries and the address in its field. Selection and current row
 * are kept apart: the selection marks the row that equals the field's address and is set only by
 * render(), while the current row is the keyboard's position. The delegate paints the remove
 * cross, which is no widget, so the mouse handlers find it with the same geometry helpers.
 */
#include "screens/remembered_backend_list.h"

#include "theme/material_icons.h"
#include "workspace/backend_address.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int removeIconSize = 20;
constexpr int removeIconMargin = 12;
// Holds the address as a QUrl beside the displayed text, so comparing and emitting need no
// parsing.
constexpr int addressRole = Qt::UserRole;

QRect removeIconRect(const QRect &row)
{
    // QRect::right() is the last pixel inside the row, hence the + 1. In a row from x 0 to 199 the
    // icon starts at 199 - 12 - 20 + 1 = 168 and ends at 187, leaving 12 pixels free.
    return QRect(row.right() - removeIconMargin - removeIconSize + 1, row.center().y() - removeIconSize / 2,
                 removeIconSize, removeIconSize);
}

bool onRemoveIcon(const QPoint &point, const QRect &row)
{
    // The target reaches 6 pixels beyond the icon on each side, 32 by 32 in all, which still fits
    // in the minimum row height of 40.
    return removeIconRect(row).adjusted(-6, -6, 6, 6).contains(point);
}

// Paints each row as the list's style does, with the remove cross at its end.
class RememberedBackendDelegate : public QStyledItemDelegate {
public:
    explicit RememberedBackendDelegate(QObject *parent) : QStyledItemDelegate(parent) { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (option.state.testFlag(QStyle::State_HasFocus)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(option.palette.color(QPalette::Link), 2)); // the primary colour
            painter->setBrush(Qt::NoBrush);
            // The 2 pixel pen is centred on the path, so an inset of 1 keeps the outline inside
            // the row.
            painter->drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 8, 8);
            painter->restore();
        }
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
        mRemoveIcon.paint(painter, removeIconRect(option.rect), Qt::AlignCenter,
                          hovered ? QIcon::Active : QIcon::Normal);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        return QSize(size.width(), std::max(size.height(), 40));
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        // Over the cross the tooltip names the action; elsewhere in the row the base class shows
        // the item's own.
        if (event->type() == QEvent::ToolTip && onRemoveIcon(event->pos(), option.rect)) {
            QToolTip::showText(event->globalPos(), QStringLiteral("移除"), view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    const QIcon mRemoveIcon = materialIcon(QStringLiteral("close"));
};

} // namespace

RememberedBackendList::RememberedBackendList(QWidget *parent) : QListWidget(parent)
{
    setItemDelegate(new RememberedBackendDelegate(this));
    // The text ends before the cross, which the delegate paints at the row's end.
    setStyleSheet(QStringLiteral("QListWidget::item { padding-right: %1px; }")
                      .arg(removeIconMargin + removeIconSize + removeIconMargin));
    setAccessibleName(QStringLiteral("最近使用的后端"));
    setAccessibleDescription(QStringLiteral("Enter 选用，Delete 移除"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setIconSize(QSize(18, 18));
    // An address too long for the column keeps its scheme and its end (port, path) readable.
    setTextElideMode(Qt::ElideMiddle);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Enter and Space are handled with the other keys: activation would also come with a click on some
    // styles, choosing twice.
    connect(this, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { Q_EMIT chosen(addressOf(item)); });
}

QUrl RememberedBackendList::addressOf(const QListWidgetItem *item)
{
    return item ? item->data(addressRole).toUrl() : QUrl();
}

void RememberedBackendList::render(const RememberedBackends &backends, const QUrl &fieldAddress)
{
    // Read before the rebuild, since clear() loses the current row.
    const int previousRow = currentRow();
    // Rebuilding and moving the current row here are not user actions, so the list emits no
    // signals for them.
    const QSignalBlocker quiet(this);
    // Items are rebuilt only when the entries differ. A call for a changed field address alone
    // just updates the selection and current row.
    if (backends != mShown) {
        mShown = backends;
        clear();
        const QIcon keyIcon = materialIcon(QStringLiteral("key"));
        // Rows without the key keep their text where the others have it.
        QPixmap blank(iconSize());
        blank.fill(Qt::transparent);
        for (const RememberedBackend &backend : backends.entries()) {
            auto *item = new QListWidgetItem(backend.address.toString(), this);
            item->setData(addressRole, backend.address);
            item->setIcon(backend.keyInKeyring ? keyIcon : QIcon(blank));
            item->setToolTip(backend.keyInKeyring ? backend.address.toString() + QStringLiteral("\n已记住密钥")
                                                  : backend.address.toString());
            item->setData(Qt::AccessibleDescriptionRole, backend.keyInKeyring
                                                             ? QStringLiteral("已记住密钥，Delete 移除")
                                                             : QStringLiteral("Delete 移除"));
        }
        fitHeightToRows();
    }

    // The field's address is normalized before it is compared with the stored ones. An invalid one
    // becomes an empty URL, so it matches no row that has an address.
    const QUrl wanted = fieldAddress.isValid() ? backendAddressOf(fieldAddress) : QUrl();
    int chosenRow = -1;
    for (int row = 0; row < count() && chosenRow < 0; ++row) {
        if (addressOf(item(row)) == wanted)
            chosenRow = row;
    }
    clearSelection();
    if (chosenRow >= 0)
        item(chosenRow)->setSelected(true);
    // The keyboard stays on its row (the next one when its row was forgotten); otherwise it starts at the
    // chosen address, or the newest.
    int current = chosenRow >= 0 ? chosenRow : 0;
    // With three rows and the last one (2) forgotten, min(2, 1) puts the keyboard on the new last
    // row; with row 1 forgotten it stays at 1, where the following entry now is.
    if (hasFocus() && previousRow >= 0)
        current = std::min(previousRow, count() - 1);
    // NoUpdate moves only the current row and leaves the selection made above alone. An empty list
    // gets -1, no current row.
    setCurrentRow(count() > 0 ? current : -1, QItemSelectionModel::NoUpdate);
}

// The scroll bars are switched off, so the list must be tall enough for all rows. Three rows of 40
// with a frame of 1 and no spacing give 2 + 120 = 122; an empty list shrinks to its frame.
void RememberedBackendList::fitHeightToRows()
{
    int height = 2 * frameWidth();
    for (int row = 0; row < count(); ++row)
        height += sizeHintForRow(row) + 2 * spacing();
    setFixedHeight(height);
}

QItemSelectionModel::SelectionFlags RememberedBackendList::selectionCommand(const QModelIndex &, const QEvent *) const
{
    // Clicks and arrow keys must not select, or the mark would leave the address that is in the
    // field. render() selects directly and does not pass through here.
    return QItemSelectionModel::NoUpdate;
}

QListWidgetItem *RememberedBackendList::removeIconAt(const QPoint &point) const
{
    QListWidgetItem *row = itemAt(point);
    return row && onRemoveIcon(point, visualItemRect(row)) ? row : nullptr;
}

void RememberedBackendList::mousePressEvent(QMouseEvent *event)
{
    // Kept from the base class, so pressing the cross does not make its row the current one.
    if (event->button() == Qt::LeftButton && removeIconAt(event->position().toPoint()))
        return;
    QListWidget::mousePressEvent(event);
}

void RememberedBackendList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (QListWidgetItem *row = removeIconAt(event->position().toPoint())) {
            // Emitted on release, and the base class never sees this event, so no itemClicked
            // follows that would also choose the address. The row is not used after the signal, as
            // a handler may call render() and delete it.
            Q_EMIT forgetRequested(addressOf(row));
            return;
        }
    }
    QListWidget::mouseReleaseEvent(event);
}

void RememberedBackendList::keyPressEvent(QKeyEvent *event)
{
    // Without a current row, as in an empty list, every key goes to the base class. Otherwise the
    // keys handled here stop at this method, and the rest, such as the arrows, keep their usual
    // effect.
    QListWidgetItem *current = currentItem();
    if (current && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
        Q_EMIT forgetRequested(addressOf(current));
        return;
    }
    if (current
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        Q_EMIT chosen(addressOf(current));
        return;
    }
    QListWidget::keyPressEvent(event);
}
