#include "screens/conversation/conversation_live_activity_status.h"

#include "theme/maltrove_style.h"
#include "theme/material_icons.h"
#include "widgets/elided_label.h"
#include "widgets/motion_preference.h"

#include <QAbstractButton>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

constexpr int stopBoxEdge = 32;

QString stopToolTip(bool enabled)
{
    return enabled ? QStringLiteral("停止当前任务") : QStringLiteral("正在停止");
}

// The small title size of the theme, the unit every part of the line is measured in.
qreal unitSize()
{
    return currentTheme().fontSize(TextStyleRole::titleSmall);
}

// The outlined "stop circle": a ring around a square, in the error colour (subdued while disabled).
class StopCircleButton : public QAbstractButton {
public:
    explicit StopCircleButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(stopBoxEdge, stopBoxEdge);
        setCursor(Qt::PointingHandCursor);
        // Repainted when the pointer comes and goes: the hover tint is drawn by hand.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
    }

    void setIconEdge(qreal edge)
    {
        mIconEdge = edge;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const m3::ColorScheme &scheme = currentTheme().colorScheme;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor tint = isEnabled() ? qcolor(scheme.error) : withOpacity(scheme.onSurfaceVariant, 0.38);
        if (isEnabled() && (underMouse() || isDown() || hasFocus())) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(scheme.error, isDown() ? 0.10 : 0.08));
            painter.drawEllipse(QRectF(rect()));
        }
        // Drawn on the icon's 24-unit grid: a ring of radius 9 and stroke 2 around an 8-unit square.
        const qreal unit = mIconEdge / 24.0;
        const QPointF centre = QRectF(rect()).center();
        painter.setPen(QPen(tint, 2 * unit));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 9 * unit, 9 * unit);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRect(QRectF(centre - QPointF(4 * unit, 4 * unit), QSizeF(8 * unit, 8 * unit)));
    }

private:
    qreal mIconEdge = 20;
};

} // namespace

ConversationLiveActivityStatus::ConversationLiveActivityStatus(QWidget *parent)
    : QWidget(parent),
      mIcon(new QLabel(this)),
      mText(new ElidedLabel(this)),
      mStop(new StopCircleButton(this)),
      mEffect(new QGraphicsOpacityEffect(this))
{
    mText->setMaximumLines(2);
    mText->setAlignment(Qt::AlignCenter);
    setTextColorRole(mText, TextColorRole::primary);
    mText->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    // Centred as a group; the text gives way (down to two lines, then an ellipsis) when space is short.
    row->addStretch(1);
    row->addWidget(mIcon, 0, Qt::AlignVCenter);
    row->addWidget(mText, 0, Qt::AlignVCenter);
    row->addWidget(mStop, 0, Qt::AlignVCenter);
    row->addStretch(1);
    connect(mStop, &QAbstractButton::clicked, this, [this] {
        if (mAction)
            mAction();
    });

    mEffect->setOpacity(1.0);
    mEffect->setEnabled(false);
    setGraphicsEffect(mEffect);
    mPulseFrame.setInterval(pulseFrameMs);
    connect(&mPulseFrame, &QTimer::timeout, this, &ConversationLiveActivityStatus::showPulseFrame);

    applyThemeSizes();
    setStatus(QString(), true);
    QAccessible::installActivationObserver(this);
}

ConversationLiveActivityStatus::~ConversationLiveActivityStatus()
{
    QAccessible::removeActivationObserver(this);
}

void ConversationLiveActivityStatus::setStatus(const QString &text, bool enabled)
{
    mText->setText(text);
    mStop->setEnabled(enabled);
    mStop->setToolTip(stopToolTip(enabled));
    mStop->setAccessibleName(stopToolTip(enabled));
}

const QString &ConversationLiveActivityStatus::text() const
{
    return mText->text();
}

bool ConversationLiveActivityStatus::isPulsing() const
{
    return mPulseFrame.isActive();
}

qreal ConversationLiveActivityStatus::opacity() const
{
    return mEffect->isEnabled() ? mEffect->opacity() : 1.0;
}

void ConversationLiveActivityStatus::showOpacity(qreal opacity)
{
    mEffect->setOpacity(opacity);
}

void ConversationLiveActivityStatus::showPulseFrame()
{
    // One loop fades out and back in. It starts fully opaque; opacity is the eased value of a triangle
    // wave mapped onto 50 % … 100 %.
    static const QEasingCurve easeInOut = [] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return curve;
    }();
    const double phase = static_cast<double>(mPulseClock.elapsed() % (2 * pulseMs)) / (2 * pulseMs);
    const double progress = phase < 0.5 ? 1.0 - 2.0 * phase : 2.0 * phase - 1.0;
    showOpacity(0.5 + 0.5 * easeInOut.valueForProgress(progress));
}

void ConversationLiveActivityStatus::syncOpacityAnimation()
{
    if (motionDisabled() || !isVisible()) {
        mPulseFrame.stop();
        showOpacity(1.0);
        mEffect->setEnabled(false);
        return;
    }
    if (!isPulsing()) {
        mEffect->setEnabled(true);
        mPulseClock.start();
        mPulseFrame.start();
    }
}

void ConversationLiveActivityStatus::applyThemeSizes()
{
    const qreal f = unitSize();
    const int iconEdge = qRound(1.5 * f);
    mIcon->setPixmap(materialIcon(QStringLiteral("sync"), &m3::ColorScheme::primary)
                         .pixmap(QSize(iconEdge, iconEdge), devicePixelRatioF()));
    mIcon->setFixedSize(iconEdge, iconEdge);
    QFont font = fontForTextStyle(currentTheme(), TextStyleRole::titleSmall);
    font.setPixelSize(qRound(1.5 * f));
    font.setWeight(QFont::Bold);
    mText->setFont(font);
    static_cast<StopCircleButton *>(mStop)->setIconEdge(1.45 * f);
}

void ConversationLiveActivityStatus::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    syncOpacityAnimation();
}

void ConversationLiveActivityStatus::hideEvent(QHideEvent *event)
{
    // Nothing to animate while hidden.
    syncOpacityAnimation();
    QWidget::hideEvent(event);
}

void ConversationLiveActivityStatus::changeEvent(QEvent *event)
{
    // A new text scale arrives as a new font (new colours as a new style).
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        applyThemeSizes();
    QWidget::changeEvent(event);
}

void ConversationLiveActivityStatus::accessibilityActiveChanged(bool)
{
    syncOpacityAnimation();
}
