/*
 * Keeps entries on one line and draws them in two places: the closed box elides the current text
 * in paintEvent, while a delegate on the list view stacks text and detail. addOneLineItem flattens
 * both strings and stores the detail under detailRole, where the delegate, its size hint and the
 * accessible description read it. Opening the list also queues fitPopupToEntries, which runs after
 * control returns to the event loop and enlarges the popup if its rows do not fit.
 */
#include "widgets/elided_combo_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTimer>

#include <algorithm>

namespace {

QString oneLine(QString text)
{
    // White space around a break goes with it, and a run of breaks counts as one, so "a", two
    // breaks and "b" become "a b".
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n\\x{2028}\\x{2029}]+\\s*"));
    return text.replace(lineBreaks, QStringLiteral(" "));
}

// Draws an entry of the open list as its text over its detail line, the detail smaller and subdued; an
// entry without a detail is drawn as usual.
class DetailLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString detail = index.data(ElidedComboBox::detailRole).toString();
        if (detail.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString text = item.text;
        // With its text gone the style paints just the rest of the entry, such as background,
        // selection and icon, and the two lines go on top.
        item.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

        const QRect textArea = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        const QFontMetrics titleMetrics(item.font);
        const QFont detailFont = detailFontOf(item.font);
        const QFontMetrics detailMetrics(detailFont);
        const bool selected = item.state & QStyle::State_Selected;
        const QColor textColor = item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        QColor detailColor = textColor;
        detailColor.setAlphaF(0.72);

        painter->save();
        // Centres both lines as one block: in an area 50 high, heights of 18 and 14 leave 18, so
        // the title starts 9 down.
        const int top = textArea.top() + (textArea.height() - titleMetrics.height() - detailMetrics.height()) / 2;
        painter->setPen(textColor);
        painter->setFont(item.font);
        painter->drawText(QRect(textArea.left(), top, textArea.width(), titleMetrics.height()), Qt::AlignLeft,
                          titleMetrics.elidedText(text, Qt::ElideRight, textArea.width()));
        painter->setPen(detailColor);
        painter->setFont(detailFont);
        painter->drawText(QRect(textArea.left(), top + titleMetrics.height(), textArea.width(), detailMetrics.height()),
                          Qt::AlignLeft, detailMetrics.elidedText(detail, Qt::ElideMiddle, textArea.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString detail = index.data(ElidedComboBox::detailRole).toString();
        if (!detail.isEmpty()) {
            const QFontMetrics detailMetrics(detailFontOf(option.font));
            size.rheight() += detailMetrics.height();
            // A detail 200 wide asks for 232 pixels even when its title is shorter.
            size.setWidth(std::max(size.width(), detailMetrics.horizontalAdvance(detail) + 32));
        }
        return size;
    }

private:
    static QFont detailFontOf(const QFont &font)
    {
        QFont detail = font;
        // A font of 15 pixels gives 12. pixelSize() is -1 for a font set in points, which then
        // falls back to 12, and the floor of 1 keeps the size valid.
        detail.setPixelSize(std::max(1, font.pixelSize() > 0 ? font.pixelSize() * 4 / 5 : 12));
        return detail;
    }
};

} // namespace

ElidedComboBox::ElidedComboBox(QWidget *parent) : QComboBox(parent)
{
    // A view does not own its delegate, so the view is made its parent and deletes it.
    view()->setItemDelegate(new DetailLineDelegate(view()));
    connect(this, &QComboBox::currentIndexChanged, this, &ElidedComboBox::describeCurrentEntry);
}

void ElidedComboBox::addOneLineItem(const QString &text, const QVariant &data, const QString &detail)
{
    const QString shown = oneLine(text);
    addItem(shown, data);
    if (detail.isEmpty())
        return;
    const int index = count() - 1;
    const QString shownDetail = oneLine(detail);
    setItemData(index, shownDetail, detailRole);
    setItemData(index, shown + QStringLiteral("，") + shownDetail, Qt::AccessibleTextRole);
    // The first entry added to an empty box becomes current inside addItem, before its detail is
    // stored, so the description set then lacks it.
    if (index == currentIndex())
        describeCurrentEntry();
}

void ElidedComboBox::describeCurrentEntry()
{
    // The closed box shows the text alone; screen readers get the detail as its description.
    setAccessibleDescription(currentIndex() < 0 ? QString() : itemData(currentIndex(), detailRole).toString());
}

void ElidedComboBox::showPopup()
{
    QComboBox::showPopup();
    // Qt sizes the open list by its rows before the style sheet's padding and the rows' own heights have
    // settled, so the last entry came out cut behind a scroll arrow: the list grows by what is missing
    // once they have.
    QTimer::singleShot(0, this, &ElidedComboBox::fitPopupToEntries);
}

void ElidedComboBox::fitPopupToEntries()
{
    QAbstractItemView *list = view();
    QWidget *popup = list->parentWidget();
    if (!popup || !popup->isVisible())
        return;
    QRect rows;
    for (int row = 0; row < std::min(count(), maxVisibleItems()); ++row)
        rows |= list->visualRect(model()->index(row, modelColumn(), rootModelIndex()));
    // Rows 220 high in a viewport of 200 add 20 to the popup, whose frame keeps its share; an
    // empty list gives a height of 0 and stops here.
    const int missing = rows.height() - list->viewport()->height();
    if (missing <= 0)
        return;
    // As far as the screen has room.
    const QRect screen = popup->screen()->availableGeometry();
    QRect geometry = popup->geometry();
    geometry.setHeight(std::min(geometry.height() + missing, screen.height()));
    // The height fits the screen by now, so moving the list up keeps its top on it too.
    if (geometry.bottom() > screen.bottom())
        geometry.moveBottom(screen.bottom());
    popup->setGeometry(geometry);
}

void ElidedComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The style draws currentText as given, so it gets the shortened copy; the entry itself keeps
    // its full text.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
