#include "screens/conversation/event_list_item.h"

#include "session/session_event_kinds.h"
#include "session/session_event_texts.h"
#include "theme/maltrove_style.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

// Blocks are cut at line breaks once they reach this many characters (or, inside one very long line, at
// a space or anywhere): small enough to lay out without a visible pause.
constexpr qsizetype blockCharacters = 4000;
// A limited entry shows one or two lines: text past this is never laid out.
constexpr qsizetype limitedCharacters = 4096;
// Layouts an entry keeps at once; blocks further away give theirs back and keep their heights.
constexpr std::size_t keptBlockLayouts = 24;

long long layoutsMade = 0;

// A cut must not fall between the two halves of a surrogate pair.
qsizetype safeCut(const QString &text, qsizetype at)
{
    return at > 0 && at < text.size() && text[at - 1].isHighSurrogate() ? at - 1 : at;
}

// The block's text as QTextLayout takes it, position for position: line breaks become line separators and
// the carriage return of a CR LF pair an invisible space.
QString layoutText(QStringView text)
{
    QString out = text.toString();
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i] == QLatin1Char('\n'))
            out[i] = QChar::LineSeparator;
        else if (out[i] == QLatin1Char('\r'))
            out[i] = i + 1 < out.size() && out[i + 1] == QLatin1Char('\n') ? QChar(0x200B) : QChar::LineSeparator;
    }
    return out;
}

EventListItem::Look lookOf(const SessionEventItem &entry)
{
    if (entry.kind == SessionEventKinds::executionTerminal)
        return EventListItem::Look::conversationSystemStatus;
    if (entry.kind == SessionEventKinds::toolOutput)
        return EventListItem::Look::singleLine;
    return EventListItem::Look::entry;
}

QString ellipsis()
{
    return QString(QChar(0x2026));
}

} // namespace

EventListStyle EventListStyle::fromTheme(const MaltroveTheme &theme, int generation)
{
    EventListStyle style;
    style.header = fontForTextStyle(theme, TextStyleRole::labelSmall);
    style.body = fontForTextStyle(theme, TextStyleRole::bodyMedium);
    style.status = fontForTextStyle(theme, TextStyleRole::titleSmall);
    style.status.setWeight(QFont::DemiBold);
    style.generation = generation;
    return style;
}

long long EventListItem::layoutCount()
{
    return layoutsMade;
}

EventListItem::EventListItem(const SessionEventItem &entry, std::vector<JsonPtr> members)
    : mLook(lookOf(entry)),
      mText(sessionEventDisplayText(entry)),
      mHeader(sessionEventHeaderText(entry)),
      mMembers(std::move(members))
{
    splitIntoBlocks();
}

void EventListItem::splitIntoBlocks()
{
    const qsizetype length = mText.size();
    if (mLook != Look::entry) {
        mBlocks.push_back(Block{0, std::min(length, limitedCharacters)});
        return;
    }
    qsizetype start = 0;
    do {
        qsizetype end = std::min(start + blockCharacters, length);
        if (end < length) {
            // After the last line break in the second half of the block, else after a space near its end,
            // else anywhere.
            const QStringView window = QStringView(mText).mid(start, end - start);
            const qsizetype lineBreak = window.lastIndexOf(QLatin1Char('\n'));
            const qsizetype space = window.lastIndexOf(QLatin1Char(' '));
            if (lineBreak >= blockCharacters / 2)
                end = start + lineBreak + 1;
            else if (space >= blockCharacters - 200)
                end = start + space + 1;
            else
                end = safeCut(mText, end);
        }
        mBlocks.push_back(Block{start, end - start});
        start = end;
    } while (start < length);
}

void EventListItem::adoptLayoutsFrom(EventListItem &older)
{
    if (older.mLook != mLook || older.mHeader != mHeader)
        return;
    mWidth = older.mWidth;
    mStyle = older.mStyle;
    mGeneration = older.mGeneration;
    mElidedHeader = older.mElidedHeader;
    const std::size_t count = std::min(mBlocks.size(), older.mBlocks.size());
    for (std::size_t i = 0; i < count; ++i) {
        Block &mine = mBlocks[i];
        Block &theirs = older.mBlocks[i];
        if (mine.start != theirs.start || mine.length != theirs.length
            || QStringView(mText).mid(mine.start, mine.length)
                != QStringView(older.mText).mid(theirs.start, theirs.length))
            break;
        mine.layout = std::move(theirs.layout);
        mine.height = theirs.height;
        mine.elided = theirs.elided;
        if (mine.layout)
            mLaidOutOrder.push_back(static_cast<int>(i));
    }
}

void EventListItem::prepare(int width, const EventListStyle &style)
{
    mStyle = &style;
    if (width == mWidth && style.generation == mGeneration)
        return;
    mWidth = width;
    mGeneration = style.generation;
    for (Block &block : mBlocks) {
        block.layout.reset();
        block.height = -1;
    }
    mLaidOutOrder.clear();
    if (hasHeaderSegment())
        mElidedHeader = QFontMetrics(style.header).elidedText(*mHeader, Qt::ElideRight, textWidth());
}

int EventListItem::textLeft() const
{
    return mLook == Look::conversationSystemStatus ? 0 : mStyle->ruleWidth + mStyle->textIndent;
}

int EventListItem::textWidth() const
{
    return std::max(1, mWidth - textLeft());
}

int EventListItem::headerHeight() const
{
    return QFontMetrics(mStyle->header).lineSpacing() + mStyle->headerSpacing;
}

int EventListItem::segmentCount() const
{
    return firstBlockSegment() + static_cast<int>(mBlocks.size());
}

int EventListItem::segmentHeight(int segment)
{
    const bool last = segment == segmentCount() - 1;
    int height = 0;
    if (segment < firstBlockSegment()) {
        height = headerHeight();
    } else {
        height = ensureLaidOut(segment - firstBlockSegment()).height;
        if (mLook == Look::conversationSystemStatus)
            height += 2 * mStyle->statusPadding;
    }
    return height + (last ? mStyle->gapBelow : 0);
}

int EventListItem::segmentOf(qsizetype offset) const
{
    for (std::size_t i = 0; i < mBlocks.size(); ++i) {
        if (offset < mBlocks[i].start + mBlocks[i].length)
            return firstBlockSegment() + static_cast<int>(i);
    }
    return segmentCount() - 1;
}

EventListItem::Block &EventListItem::ensureLaidOut(int blockIndex)
{
    Block &block = mBlocks[blockIndex];
    if (!block.layout) {
        layOut(block);
        mLaidOutOrder.push_back(blockIndex);
        if (mLaidOutOrder.size() > keptBlockLayouts) {
            // Give back the layout of the block furthest from this one; its height stays known.
            const auto furthest = std::max_element(mLaidOutOrder.begin(), mLaidOutOrder.end(), [&](int a, int b) {
                return std::abs(a - blockIndex) < std::abs(b - blockIndex);
            });
            mBlocks[*furthest].layout.reset();
            mLaidOutOrder.erase(furthest);
        }
    }
    return block;
}

void EventListItem::layOut(Block &block)
{
    ++layoutsMade;
    const bool status = mLook == Look::conversationSystemStatus;
    const QString text = layoutText(QStringView(mText).mid(block.start, block.length));
    block.layout = std::make_unique<QTextLayout>(text, status ? mStyle->status : mStyle->body);
    block.layout->setCacheEnabled(true);
    QTextOption option(status ? Qt::AlignHCenter : Qt::AlignLeft);
    option.setWrapMode(mLook == Look::singleLine ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    block.layout->setTextOption(option);

    const int maxLines = mLook == Look::singleLine ? 1 : status ? 2 : 0;
    const int width = textWidth();
    qreal y = 0;
    int lines = 0;
    block.elided = false;
    block.layout->beginLayout();
    while (maxLines == 0 || lines < maxLines) {
        QTextLine line = block.layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
        block.elided = line.textStart() + line.textLength() < text.size() && lines == maxLines;
        if (mLook == Look::singleLine && line.naturalTextWidth() > width)
            block.elided = true;
    }
    block.layout->endLayout();
    if (lines == 0)
        y = QFontMetrics(block.layout->font()).lineSpacing();
    block.height = static_cast<int>(std::ceil(y));
}

void EventListItem::paintSegment(QPainter &painter, int segment, QPoint origin, TextSpan selected,
                                 std::span<const TextHighlight> highlights, const QRect &clip, const Colors &colors)
{
    const int height = segmentHeight(segment);
    if (mLook != Look::conversationSystemStatus) {
        const bool last = segment == segmentCount() - 1;
        painter.fillRect(QRect(origin.x(), origin.y(), mStyle->ruleWidth, height - (last ? mStyle->gapBelow : 0)),
                         colors.rule);
    }
    if (segment < firstBlockSegment()) {
        painter.setFont(mStyle->header);
        painter.setPen(colors.subdued);
        painter.drawText(QPoint(origin.x() + textLeft(), origin.y() + QFontMetrics(mStyle->header).ascent()),
                         mElidedHeader);
        return;
    }
    Block &block = ensureLaidOut(segment - firstBlockSegment());
    QVector<QTextLayout::FormatRange> selections;
    const auto mark = [&](TextSpan span, const QColor &background, const QColor &foreground) {
        const qsizetype from = std::max(span.start, block.start);
        const qsizetype to = std::min(span.end, block.start + block.length);
        if (to <= from)
            return;
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(from - block.start);
        range.length = static_cast<int>(to - from);
        range.format.setBackground(background);
        range.format.setForeground(foreground);
        selections.append(range);
    };
    for (const TextHighlight &highlight : highlights)
        mark(highlight.span, highlight.current ? colors.currentMatch : colors.match, colors.onMatch);
    mark(selected, colors.selection, colors.selectedText);
    const QColor color = mLook == Look::conversationSystemStatus ? colors.subdued : colors.text;
    painter.setPen(color);
    const QPointF textOrigin(origin.x() + textLeft(),
                             origin.y() + (mLook == Look::conversationSystemStatus ? mStyle->statusPadding : 0));
    if (block.elided)
        paintElidedBlock(painter, block, textOrigin, selections, clip, color);
    else
        block.layout->draw(&painter, textOrigin, selections, clip);
}

void EventListItem::paintElidedBlock(QPainter &painter, const Block &block, QPointF origin,
                                     const QVector<QTextLayout::FormatRange> &selections, const QRect &clip,
                                     const QColor &color)
{
    // Everything but the end of the last line is drawn as laid out; the ellipsis takes the place of the
    // rest of that line.
    const QTextLine last = block.layout->lineAt(block.layout->lineCount() - 1);
    const QFontMetricsF metrics(block.layout->font());
    const qreal ellipsisWidth = metrics.horizontalAdvance(ellipsis());
    const qreal lineStart = last.cursorToX(last.textStart());
    const qreal cut = lineStart + std::min(last.naturalTextWidth(), textWidth() - ellipsisWidth);
    QRegion visible(QRectF(origin.x(), origin.y(), textWidth(), last.y()).toAlignedRect());
    visible += QRectF(origin.x(), origin.y() + last.y(), cut, last.height()).toAlignedRect();
    painter.save();
    painter.setClipRegion(visible, Qt::IntersectClip);
    block.layout->draw(&painter, origin, selections, clip);
    painter.restore();
    painter.setFont(block.layout->font());
    painter.setPen(color);
    painter.drawText(QPointF(origin.x() + cut, origin.y() + last.y() + last.ascent()), ellipsis());
}

int EventListItem::lineTop(qsizetype offset)
{
    const int segment = segmentOf(offset);
    if (segment < firstBlockSegment())
        return 0;
    Block &block = ensureLaidOut(segment - firstBlockSegment());
    const int padding = mLook == Look::conversationSystemStatus ? mStyle->statusPadding : 0;
    const QTextLine line = block.layout->lineForTextPosition(static_cast<int>(offset - block.start));
    return padding + (line.isValid() ? static_cast<int>(line.y()) : 0);
}

qsizetype EventListItem::offsetAt(int segment, QPoint point)
{
    if (segment < firstBlockSegment())
        return 0;
    Block &block = ensureLaidOut(segment - firstBlockSegment());
    const qreal y = point.y() - (mLook == Look::conversationSystemStatus ? mStyle->statusPadding : 0);
    QTextLine line = block.layout->lineAt(0);
    for (int i = 1; i < block.layout->lineCount(); ++i) {
        const QTextLine next = block.layout->lineAt(i);
        if (next.y() > y)
            break;
        line = next;
    }
    if (!line.isValid())
        return block.start;
    const int position = line.xToCursor(point.x() - textLeft());
    return block.start + std::clamp<qsizetype>(position, 0, block.length);
}

TextSpan EventListItem::wordAt(qsizetype offset) const
{
    const Block &block = mBlocks[segmentOf(offset) - firstBlockSegment()];
    const QString text = mText.mid(block.start, block.length);
    const qsizetype at = std::clamp<qsizetype>(offset - block.start, 0, text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(at);
    qsizetype start = at;
    if (!finder.isAtBoundary() || !(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        start = finder.toPreviousBoundary();
    finder.setPosition(at);
    qsizetype end = finder.toNextBoundary();
    if (start < 0)
        start = 0;
    if (end < 0)
        end = text.size();
    return {block.start + start, block.start + end};
}
