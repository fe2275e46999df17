/*
 * Breaks the text into lines with QTextLayout and draws them itself. linesFor is the one place
 * that wraps and elides; painting, the size hint, heightForWidth and isElided all call it, so the
 * measured height and the drawn lines agree at the same width. Its lines are not cached: each call
 * lays the text out again with the current font, and the setters just announce a new geometry or a
 * repaint.
 */
#include "widgets/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Line breaks end lines here as they would in a paragraph.
QString withLineSeparators(QString text)
{
    // One character replaces one, so positions in the layout are also positions in mText.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

} // namespace

ElidedLabel::ElidedLabel(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString &text)
{
    if (text == mText)
        return;
    mText = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ElidedLabel::setMaximumLines(int lines)
{
    // With at least one line allowed, linesFor has a last line for any text that is not empty.
    mMaximumLines = std::max(1, lines);
    QSizePolicy policy = sizePolicy();
    // One line is equally tall at any width, so the layout need ask for a height only when the
    // text may wrap.
    policy.setHeightForWidth(mMaximumLines > 1);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    mAlignment = alignment;
    update();
}

std::vector<ElidedLabel::Line> ElidedLabel::linesFor(int width, bool *elided) const
{
    std::vector<Line> lines;
    if (elided)
        *elided = false;
    if (mText.isEmpty() || width <= 0)
        return lines;
    const QString text = withLineSeparators(mText);
    QTextLayout layout(text, font());
    QTextOption option(mAlignment);
    option.setWrapMode(mMaximumLines > 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int start = 0;
    while (static_cast<int>(lines.size()) < mMaximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        start = line.textStart();
        lines.push_back({mText.mid(line.textStart(), line.textLength()), line.naturalTextWidth()});
    }
    layout.endLayout();
    Line &last = lines.back();
    const int lastEnd = start + static_cast<int>(last.text.size());
    const QFontMetricsF metrics(font());
    // Anything left, or a last line wider than the room, is cut at the end of the last line shown.
    if (lastEnd < mText.size() || last.width > width) {
        // Elides from the start of the last line, so that words which wrapped off it fill the room
        // before the ellipsis: with two lines, "one two three four" broken before "three" elides
        // "three four".
        QString rest = mText.mid(start);
        rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
        last.text = metrics.elidedText(rest, Qt::ElideRight, width);
        last.width = metrics.horizontalAdvance(last.text);
        if (elided)
            *elided = true;
    }
    // The break that ended a line is not drawn.
    for (Line &line : lines) {
        // The break stayed until now because lastEnd counts it.
        if (line.text.endsWith(QLatin1Char('\n')))
            line.text.chop(1);
    }
    return lines;
}

bool ElidedLabel::isElided() const
{
    bool elided = false;
    linesFor(contentsRect().width(), &elided);
    return elided;
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // Wide enough for the text on one line, up to a sensible limit; lines as many as it takes up to the
    // maximum at that width.
    const int width = std::min(metrics.horizontalAdvance(QString(mText).replace(QLatin1Char('\n'), QLatin1Char(' '))),
                               metrics.averageCharWidth() * 80)
        + 1;
    // An empty text has no lines but still hints at one line's height. With characters averaging 7
    // pixels, a text 900 wide hints at a width of 561 and wraps there if the maximum allows.
    const int lines = std::max<int>(1, static_cast<int>(linesFor(width).size()));
    return QSize(width + margins.left() + margins.right(),
                 lines * metrics.lineSpacing() + margins.top() + margins.bottom());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return QSize(metrics.horizontalAdvance(QChar(0x2026)) + margins.left() + margins.right(),
                 metrics.lineSpacing() + margins.top() + margins.bottom());
}

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int lines = std::max<int>(1, static_cast<int>(linesFor(width - margins.left() - margins.right()).size()));
    return lines * QFontMetrics(font()).lineSpacing() + margins.top() + margins.bottom();
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    const QRect area = contentsRect();
    const std::vector<Line> lines = linesFor(area.width());
    if (lines.empty())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QFontMetricsF metrics(font());
    const qreal lineHeight = metrics.lineSpacing();
    const qreal blockHeight = lineHeight * static_cast<qreal>(lines.size());
    // Without a vertical flag the block starts at the top. Two lines of 20 in an area 60 high
    // start 10 down when centred; a block taller than the area sticks out equally at both ends.
    qreal y = area.top();
    if (mAlignment & Qt::AlignVCenter)
        y += (area.height() - blockHeight) / 2;
    else if (mAlignment & Qt::AlignBottom)
        y += area.height() - blockHeight;
    for (const Line &line : lines) {
        qreal x = area.left();
        if (mAlignment & Qt::AlignHCenter)
            x += (area.width() - line.width) / 2;
        else if (mAlignment & Qt::AlignRight)
            x += area.width() - line.width;
        // drawText takes the baseline at this point, one ascent below the line's top.
        painter.drawText(QPointF(std::round(x), std::round(y + metrics.ascent())), line.text);
        y += lineHeight;
    }
}

void ElidedLabel::changeEvent(QEvent *event)
{
    // The size hints come from the font, so the layout has to ask for them again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
