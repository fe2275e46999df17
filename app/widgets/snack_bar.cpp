/*
 * Floats a message over a host widget and hides it by a timer. showMessage sets the text, computes
 * the geometry from it, shows the bar and starts watching the application's events; hideEvent ends
 * that watch. In between, eventFilter follows the host's size and keeps the bar on top of its
 * siblings.
 */
#include "widgets/snack_bar.h"

#include "theme/maltrove_style.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace {

constexpr int outerMargin = 24;
constexpr int narrowestWidth = 344;
constexpr int widestWidth = 640;

} // namespace

SnackBar::SnackBar(QWidget *host) : QWidget(host), mLabel(new QLabel(this))
{
    setSurfaceRole(this, SurfaceRole::inverse);
    setTextStyle(mLabel, TextStyleRole::bodyMedium);
    setTextColorRole(mLabel, TextColorRole::inverseOnSurface);
    mLabel->setWordWrap(true);
    mLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(mLabel);

    // The raised look of a snack bar: it floats over the content.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);

    mHideTimer.setSingleShot(true);
    connect(&mHideTimer, &QTimer::timeout, this, &QWidget::hide);
    host->installEventFilter(this);
    // An explicit hide keeps the bar from appearing together with its host.
    hide();
}

void SnackBar::showMessage(const QString &text, std::chrono::milliseconds duration)
{
    mLabel->setText(text);
    place();
    show();
    raise();
    // A screen raised over it meanwhile (a stacked layout raises the page it switches to) must not hide it:
    // the application's events are watched for that while it shows.
    qApp->installEventFilter(this);
    // Starting a running timer again restarts it, so a new message gets its full duration.
    mHideTimer.start(duration);
}

QString SnackBar::text() const
{
    return mLabel->text();
}

bool SnackBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        place();
    else if (event->type() == QEvent::ZOrderChange && watched != this && watched->parent() == parentWidget())
        raise();
    return QWidget::eventFilter(watched, event);
}

void SnackBar::hideEvent(QHideEvent *event)
{
    // Repeated messages install the filter again, but Qt moves an installed filter rather than
    // doubling it, so one removal is enough.
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

void SnackBar::place()
{
    const QWidget *host = parentWidget();
    const int available = std::max(0, host->width() - 2 * outerMargin);
    const QMargins margins = layout()->contentsMargins();
    const int wanted = mLabel->fontMetrics().horizontalAdvance(mLabel->text()) + margins.left() + margins.right() + 1;
    // The host's room has the last word: a text needing 233 pixels gets 344 in a wide host, one
    // needing 900 gets 640, and a host 300 wide allows 252.
    const int width = std::min({std::max(wanted, narrowestWidth), widestWidth, available});
    const int height = layout()->totalHeightForWidth(width);
    setGeometry((host->width() - width) / 2, host->height() - outerMargin - height, width, height);
}
