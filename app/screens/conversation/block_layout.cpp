/*
 * Lays out one rendered block at a given width, then paints it and maps points to text from that
 * result. The constructor picks a routine by block kind, which cuts the source text into pieces,
 * each with its own QTextLayout, position and start offset, and sets the block's height. Tables
 * make one piece per cell, rules none, other kinds one. Offsets handed in and out count from the
 * start of the whole rendered text, inline styles from the block's start and layout positions from
 * the piece's start, so most methods begin by converting between them. Points are relative to the
 * block's top left corner; painting adds the origin.
 */
#include "screens/conversation/block_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qreal codeRadius = 8;
constexpr int codeHeaderPadding = 4; // above and below the label row
constexpr int codeBottomPadding = 8;
constexpr int scrollIndicatorHeight = 3;
constexpr int markerSpacing = 6;
constexpr int minimumColumnWidth = 48;

// The text as QTextLayout takes it, position for position: line breaks become line separators and the
// carriage return of a CR LF pair an invisible space.
QString layoutText(QStringView text)
{
    QString out = text.toString();
    // The forward direction matters: when a carriage return looks ahead, the line feed after it is
    // not yet replaced. "a\r\nb" thus gives one break and keeps its four positions.
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i] == QLatin1Char('\n'))
            out[i] = QChar::LineSeparator;
        else if (out[i] == QLatin1Char('\r'))
            out[i] = i + 1 < out.size() && out[i + 1] == QLatin1Char('\n') ? QChar(0x200B) : QChar::LineSeparator;
    }
    return out;
}

QString ellipsis()
{
    return QString(QChar(0x2026));
}

// The start counts from the beginning of the piece, not of the text. QTextLayout stores both
// numbers as int, so a piece must fit that range.
QTextLayout::FormatRange range(qsizetype start, qsizetype length, const QTextCharFormat &format)
{
    QTextLayout::FormatRange formatRange;
    formatRange.start = static_cast<int>(start);
    formatRange.length = static_cast<int>(length);
    formatRange.format = format;
    return formatRange;
}

} // namespace

// The index must name an existing block. The font serves paragraphs only; headings, tables and
// code take theirs from the style, and codeSpans are read for code alone.
BlockLayout::BlockLayout(const RenderedText &text, std::size_t index, const EventListStyle &style, int width,
                         BlockMode mode, const QFont &font, std::span<const CodeSpan> codeSpans)
    : mBlock(text.blocks[index]), mStyle(style), mWidth(std::max(1, width)), mMode(mode)
{
    // The gap above is part of this block's own height: pieces, code surface and table rows are
    // all placed from mTop down.
    mTop = mBlock.spaceBefore ? style.blockGap : 0;
    mLeft = mBlock.quoteDepth * style.quoteIndent + mBlock.listDepth * style.listIndent;
    // Deep nesting never squeezes the content below the minimum: with a width of 100 and an indent
    // of 80 it still gets 48 and reaches to 128, past the block's width.
    const int available = std::max(minimumColumnWidth, mWidth - mLeft);
    switch (mBlock.kind) {
    case RenderedBlock::Kind::code:
        layOutCode(text.text, available, codeSpans);
        break;
    case RenderedBlock::Kind::table:
        layOutTable(text.text, available);
        break;
    case RenderedBlock::Kind::rule:
        // A rule has no piece; it takes the height of one body line, and paintDecorations draws
        // the stroke halfway down.
        mHeight = mTop + static_cast<int>(std::ceil(QFontMetricsF(style.body).lineSpacing()));
        break;
    case RenderedBlock::Kind::heading:
        // Levels outside 1 to 6 fall to the nearest end, so the index stays within 0 to 5.
        layOutText(text.text, available, style.headings[std::clamp(mBlock.headingLevel, 1, 6) - 1]);
        break;
    case RenderedBlock::Kind::paragraph:
        layOutText(text.text, available, font);
        break;
    }
}

// Takes a stretch in whole-text offsets and returns the block's styles cut to it, counted from the
// stretch's start. With the block at 100 and a cell at 110 of length 5, a style covering 8 to 13
// of the block becomes start 0, length 3.
QList<QTextLayout::FormatRange> BlockLayout::inlineFormats(qsizetype start, qsizetype length) const
{
    QList<QTextLayout::FormatRange> formats;
    const qsizetype blockOffset = start - mBlock.start;
    for (const InlineStyle &style : mBlock.styles) {
        const qsizetype from = std::max(style.start, blockOffset);
        const qsizetype to = std::min(style.start + style.length, blockOffset + length);
        // Common in tables, where each cell is checked against the styles of the whole block.
        if (to <= from)
            continue;
        QTextCharFormat format;
        switch (style.kind) {
        case InlineStyle::Kind::strong:
            format.setFontWeight(QFont::Bold);
            break;
        case InlineStyle::Kind::emphasis:
            format.setFontItalic(true);
            break;
        case InlineStyle::Kind::strikethrough:
            format.setFontStrikeOut(true);
            break;
        case InlineStyle::Kind::code:
            // Only family and pitch are set, so inline code keeps the size and weight of the text
            // around it.
            format.setFontFamilies(mStyle.code.families());
            format.setFontFixedPitch(true);
            format.setBackground(mStyle.colors.codeSurface);
            break;
        case InlineStyle::Kind::link:
            format.setForeground(mStyle.colors.link);
            format.setFontUnderline(true);
            break;
        }
        formats.append(range(from - blockOffset, to - from, format));
    }
    return formats;
}

// Prepares a piece without breaking it into lines; fillLines must run before it can be drawn or
// queried. The start is kept as a whole-text offset for the later conversions.
BlockLayout::Piece BlockLayout::makePiece(const QString &text, qsizetype start, qsizetype length, const QFont &font,
                                          QTextOption option, const QList<QTextLayout::FormatRange> &formats)
{
    Piece piece;
    piece.start = start;
    piece.length = length;
    piece.layout = std::make_unique<QTextLayout>(layoutText(QStringView(text).mid(start, length)), font);
    // Keeps the shaped text after endLayout(), because the same layout is drawn repeatedly.
    piece.layout->setCacheEnabled(true);
    piece.layout->setTextOption(option);
    if (!formats.isEmpty())
        piece.layout->setFormats(formats);
    return piece;
}

// Breaks the piece into lines stacked from y 0 and returns their total height; a maxLines of 0
// means no limit. It also records whether text was left out, which decides how paint() draws the
// piece.
qreal BlockLayout::fillLines(Piece &piece, qreal width, int maxLines)
{
    QTextLayout &layout = *piece.layout;
    const int textLength = static_cast<int>(layout.text().size());
    qreal y = 0;
    int lines = 0;
    piece.width = static_cast<int>(width);
    layout.beginLayout();
    while (maxLines == 0 || lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Leading then counts in height(), from which the next line's y is taken.
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
        // True only on the last permitted line with text remaining: with a limit of two and 50
        // characters, a second line ending at 40 marks the piece as elided.
        piece.elided = lines == maxLines && line.textStart() + line.textLength() < textLength;
        // Without wrapping, one line takes in text of any width, so the check on remaining
        // characters misses it and the width has to be compared.
        if (mMode == BlockMode::singleLine && line.naturalTextWidth() > width)
            piece.elided = true;
    }
    layout.endLayout();
    // A piece that got no line still takes up the height of one.
    return lines == 0 ? QFontMetricsF(layout.font()).lineSpacing() : y;
}

// Makes the single piece of a paragraph or heading. The mode decides alignment, wrapping and line
// limit: one line, two centred lines for status, or as many as needed.
void BlockLayout::layOutText(const QString &text, int width, const QFont &font)
{
    QTextOption option(mMode == BlockMode::status ? Qt::AlignHCenter : Qt::AlignLeft);
    option.setWrapMode(mMode == BlockMode::singleLine ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    Piece piece = makePiece(text, mBlock.start, mBlock.length, font, option, inlineFormats(mBlock.start, mBlock.length));
    const int maxLines = mMode == BlockMode::singleLine ? 1 : mMode == BlockMode::status ? 2 : 0;
    const qreal height = fillLines(piece, width, maxLines);
    piece.position = QPointF(mLeft, mTop);
    mPieces.push_back(std::move(piece));
    // Rounded up so that a fraction of a pixel is not cut off: a top of 8 and a text height of
    // 33.2 give 42.
    mHeight = mTop + static_cast<int>(std::ceil(height));
}

// Code lines are not wrapped. The routine measures how far the longest one sticks out of the
// viewport, and the caller's codeScroll then shifts the text when painting and hit-testing.
void BlockLayout::layOutCode(const QString &text, int width, std::span<const CodeSpan> codeSpans)
{
    const QFontMetricsF labelMetrics(mStyle.label);
    // Only the first part of a split code block carries the label row; a label spacing of 15.3
    // gives 16 + 8 = 24.
    const int header = mBlock.codeFirst ? static_cast<int>(std::ceil(labelMetrics.lineSpacing())) + 2 * codeHeaderPadding : 0;
    // The height stays 0 until the text has been laid out; it is set below, once mHeight is known.
    mCodeSurface = QRectF(mLeft, mTop, width, 0);

    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(QFontMetricsF(mStyle.code).horizontalAdvance(QLatin1Char(' ')) * 4);
    QList<QTextLayout::FormatRange> formats;
    for (const CodeSpan &span : codeSpans) {
        QTextCharFormat format;
        format.setForeground(mStyle.codeColor(span.role));
        // Spans count from the block's start, where the piece also starts, so they need no shift.
        formats.append(range(span.start, span.length, format));
    }
    Piece piece = makePiece(text, mBlock.start, mBlock.length, mStyle.code, option, formats);
    const qreal viewportWidth = std::max(1, width - 2 * mStyle.codePadding);
    const qreal textHeight = fillLines(piece, viewportWidth, 0);
    qreal natural = 0;
    for (int i = 0; i < piece.layout->lineCount(); ++i)
        natural = std::max(natural, piece.layout->lineAt(i).naturalTextWidth());
    // The farthest useful scroll position: a longest line of 700 in a viewport of 400 gives 300,
    // and code that fits gives 0.
    mCodeOverflow = std::max(0, static_cast<int>(std::ceil(natural - viewportWidth)));
    // In single-line mode fillLines marks an overlong line as elided, but code scrolls sideways
    // instead.
    piece.elided = false;
    piece.position = QPointF(mLeft + mStyle.codePadding, mTop + header);
    // The last part ends with 8 pixels of padding, or 11 when the scroll indicator needs room.
    const int bottom = mBlock.codeLast ? codeBottomPadding + (mCodeOverflow > 0 ? scrollIndicatorHeight : 0) : 0;
    // Narrower than the surface by the padding on both sides, so that clipping to it keeps
    // scrolled text out of the margins.
    mCodeViewport = QRectF(piece.position.x(), mTop, viewportWidth, header + std::ceil(textHeight) + bottom);
    mPieces.push_back(std::move(piece));
    mHeight = mTop + header + static_cast<int>(std::ceil(textHeight)) + bottom;
    mCodeSurface.setHeight(mHeight - mTop);
    if (mBlock.codeFirst) {
        // paintDecorations draws this same text inside the rectangle measured here; change both
        // together.
        const QString copy = QStringLiteral("复制");
        const qreal copyWidth = labelMetrics.horizontalAdvance(copy) + 2 * mStyle.codePadding;
        mCopyButton = QRectF(mCodeSurface.right() - copyWidth, mTop, copyWidth, header);
    }
}

// Works in a fixed order: natural column widths, fitting them to the available width, laying out
// the cells, and only then the row edges, since row heights depend on how the cells wrapped.
void BlockLayout::layOutTable(const QString &text, int width)
{
    int columns = static_cast<int>(mBlock.columnAlignment.size());
    int rows = 0;
    for (const TableCell &cell : mBlock.cells) {
        // Cells may name more columns than the alignment list holds; the extra ones are
        // left-aligned below.
        columns = std::max(columns, cell.column + 1);
        rows = std::max(rows, cell.row + 1);
    }
    QFont head = mStyle.body;
    head.setWeight(QFont::Bold);
    const int padding = mStyle.cellPadding;
    // Each column as wide as its widest cell; when the table is wider than the tile, the widest columns
    // give way first and their cells wrap.
    std::vector<qreal> natural(columns, minimumColumnWidth);
    for (const TableCell &cell : mBlock.cells) {
        const QFontMetricsF metrics(cell.row == 0 ? head : mStyle.body);
        const QString cellText = text.mid(mBlock.start + cell.start, cell.length);
        qreal widest = 0;
        for (const QString &line : cellText.split(QLatin1Char('\n')))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        // Rounding up plus one spare pixel keeps a text that just fits from wrapping. A widest
        // line of 61.4 with a padding of 6 gives 62 + 12 + 1 = 75.
        natural[cell.column] = std::max(natural[cell.column], std::ceil(widest) + 2 * padding + 1);
    }
    std::vector<qreal> widths = natural;
    qreal total = 0;
    for (const qreal w : widths)
        total += w;
    if (total > width && columns > 0) {
        std::vector<int> order(columns);
        for (int i = 0; i < columns; ++i)
            order[i] = i;
        // Narrowest first, so that what a small column leaves of its equal share passes on to the
        // wider ones. For natural widths 60, 100 and 400 in 300, the shares are 100, 120 and 140,
        // and the columns get 60, 100 and 140.
        std::sort(order.begin(), order.end(), [&](int a, int b) { return natural[a] < natural[b]; });
        // Enough for the minimum width of all columns, even if the table then exceeds its space:
        // ten columns in 300 start from 480.
        qreal remaining = std::max<qreal>(width, columns * minimumColumnWidth);
        for (int i = 0; i < columns; ++i) {
            const qreal share = remaining / (columns - i);
            widths[order[i]] = std::max<qreal>(minimumColumnWidth, std::min(natural[order[i]], std::floor(share)));
            remaining -= widths[order[i]];
        }
    }
    // Holds one edge more than there are columns: widths 60, 100 and 140 from 0 give 0, 60, 160
    // and 300. Column i lies between edges i and i + 1; mRowEdges works the same way.
    mColumnEdges.assign(1, mLeft);
    for (const qreal w : widths)
        mColumnEdges.push_back(mColumnEdges.back() + w);

    std::vector<qreal> rowHeights(rows, 0);
    for (const TableCell &cell : mBlock.cells) {
        const QFont &font = cell.row == 0 ? head : mStyle.body;
        QTextOption option(mBlock.columnAlignment.size() > static_cast<std::size_t>(cell.column)
                               ? mBlock.columnAlignment[cell.column]
                               : Qt::AlignLeft);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        Piece piece = makePiece(text, mBlock.start + cell.start, cell.length, font, option,
                                inlineFormats(mBlock.start + cell.start, cell.length));
        const qreal cellWidth = widths[cell.column] - 2 * padding;
        // The row grows to its tallest cell, padding above and below included.
        rowHeights[cell.row] = std::max(rowHeights[cell.row], fillLines(piece, cellWidth, 0) + 2 * padding);
        // The row number stands in for y until the heights of all rows are known; the loop over
        // mPieces reads it back and puts in the real edges.
        piece.cell = QRectF(mColumnEdges[cell.column], cell.row, widths[cell.column], 0); // placed below
        mPieces.push_back(std::move(piece));
    }
    mRowEdges.assign(1, mTop);
    for (const qreal h : rowHeights)
        mRowEdges.push_back(mRowEdges.back() + std::ceil(h));
    for (Piece &piece : mPieces) {
        const int row = static_cast<int>(piece.cell.y());
        piece.cell = QRectF(piece.cell.x(), mRowEdges[row], piece.cell.width(), mRowEdges[row + 1] - mRowEdges[row]);
        piece.position = QPointF(piece.cell.x() + padding, piece.cell.y() + padding);
    }
    // The extra pixel holds the closing line, which is drawn from the last row edge downwards.
    mHeight = static_cast<int>(std::ceil(mRowEdges.back())) + 1;
}

// Returns the piece nearest to the point, even when the point lies outside it, and null only for a
// block without pieces. Callers that need a true hit must test for it themselves, as linkAt does.
const BlockLayout::Piece *BlockLayout::pieceAt(QPointF point, int codeScroll) const
{
    if (mPieces.empty())
        return nullptr;
    if (mBlock.kind != RenderedBlock::Kind::table)
        return &mPieces.front();
    // The cell under the point, else the nearest one in the row (or the nearest row).
    const Piece *best = &mPieces.front();
    qreal bestDistance = std::numeric_limits<qreal>::max();
    for (const Piece &piece : mPieces) {
        const qreal dy = point.y() < piece.cell.top() ? piece.cell.top() - point.y()
            : point.y() > piece.cell.bottom()         ? point.y() - piece.cell.bottom()
                                                      : 0;
        const qreal dx = point.x() < piece.cell.left() ? piece.cell.left() - point.x()
            : point.x() > piece.cell.right()           ? point.x() - piece.cell.right()
                                                       : 0;
        // The vertical distance outweighs the horizontal one, so the row is settled before the
        // column: a cell one pixel above scores 10000 and loses to one in the point's row 300
        // pixels aside. On equal scores the earlier piece stays.
        const qreal distance = dy * 10000 + dx;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &piece;
        }
    }
    Q_UNUSED(codeScroll);
    return best;
}

// Returns a position within the piece, from 0 to its length. Points above the first line count as
// on it, and points below the last line as on the last.
int BlockLayout::cursorAt(const Piece &piece, QPointF point, int codeScroll) const
{
    const QTextLayout &layout = *piece.layout;
    if (layout.lineCount() == 0)
        return 0;
    // Painting moves code left by the scroll, so it is added back to find the text under the
    // point.
    const qreal scroll = isCode() ? codeScroll : 0;
    const QPointF inPiece = point - piece.position + QPointF(scroll, 0);
    QTextLine line = layout.lineAt(0);
    for (int i = 1; i < layout.lineCount(); ++i) {
        const QTextLine next = layout.lineAt(i);
        // Lines are ordered by y; the last one starting at or above the point is the one wanted.
        if (next.y() > inPiece.y())
            break;
        line = next;
    }
    return std::clamp(line.xToCursor(inPiece.x()), 0, static_cast<int>(piece.length));
}

// Points outside the text give the nearest position. A block without pieces answers with its own
// start.
qsizetype BlockLayout::offsetAt(QPointF point, int codeScroll) const
{
    const Piece *piece = pieceAt(point, codeScroll);
    if (!piece)
        return mBlock.start;
    return piece->start + cursorAt(*piece, point, codeScroll);
}

int BlockLayout::lineTop(qsizetype offset) const
{
    for (const Piece &piece : mPieces) {
        // The end is included so that the position after the last character still finds its line.
        // Offsets in no piece, such as between two cells, fall through to mTop.
        if (offset >= piece.start && offset <= piece.start + piece.length) {
            const QTextLine line = piece.layout->lineForTextPosition(static_cast<int>(offset - piece.start));
            return static_cast<int>(piece.position.y() + (line.isValid() ? line.y() : 0));
        }
    }
    return mTop;
}

// Needs the point on drawn text first, because pieceAt and cursorAt snap to the nearest text and
// would report a link from blank space.
std::optional<QString> BlockLayout::linkAt(QPointF point, int codeScroll) const
{
    const Piece *piece = pieceAt(point, codeScroll);
    if (!piece || piece->layout->lineCount() == 0)
        return std::nullopt;
    // Only on the text itself, not on the empty part of its line.
    const QPointF inPiece = point - piece->position;
    bool onText = false;
    for (int i = 0; i < piece->layout->lineCount(); ++i) {
        const QTextLine line = piece->layout->lineAt(i);
        if (inPiece.y() >= line.y() && inPiece.y() < line.y() + line.height())
            onText = inPiece.x() >= line.x() && inPiece.x() < line.x() + line.naturalTextWidth();
    }
    if (!onText)
        return std::nullopt;
    // Inline styles count from the block's start, so the whole-text offset is brought back to that
    // base.
    const qsizetype offset = piece->start + cursorAt(*piece, point, codeScroll) - mBlock.start;
    // The cursor lands between characters: the character under the point is the one it lands before,
    // unless the point is past the middle of the one before.
    for (const InlineStyle &style : mBlock.styles) {
        // The end is included because the right half of a link's last character gives the position
        // behind it: for a link at 5 of length 4, that is 9.
        if (style.kind == InlineStyle::Kind::link && offset >= style.start && offset <= style.start + style.length) {
            const qsizetype at = offset == style.start + style.length ? offset - 1 : offset;
            // Fails only for a link of zero length, where stepping back lands before its start.
            if (at >= style.start)
                return style.href;
        }
    }
    return std::nullopt;
}

// Turns highlights and selection from whole-text offsets into ranges of this piece, cut to its
// ends. For a piece from 100 to 120, a span from 110 to 130 becomes start 10, length 10.
QList<QTextLayout::FormatRange> BlockLayout::marks(const Piece &piece, const PaintState &state) const
{
    QList<QTextLayout::FormatRange> selections;
    const auto mark = [&](TextSpan span, const QColor &background, const QColor &foreground) {
        const qsizetype from = std::max(span.start, piece.start);
        const qsizetype to = std::min(span.end, piece.start + piece.length);
        // Also drops an empty selection, so callers need no separate flag for having none.
        if (to <= from)
            return;
        QTextCharFormat format;
        format.setBackground(background);
        format.setForeground(foreground);
        selections.append(range(from - piece.start, to - from, format));
    };
    for (const TextHighlight &highlight : state.highlights)
        mark(highlight.span, highlight.current ? mStyle.colors.currentMatch : mStyle.colors.match, mStyle.colors.onMatch);
    // Added after the matches so that the selection is drawn over them where both cover the same
    // text.
    mark(state.selected, mStyle.colors.selection, mStyle.colors.selectedText);
    return selections;
}

void BlockLayout::paint(QPainter &painter, QPointF origin, const QRect &clip, const PaintState &state) const
{
    // Comes first, so that surfaces, table head and lines lie behind the text.
    paintDecorations(painter, origin, state.codeScroll);
    const QColor color = mMode == BlockMode::status ? mStyle.colors.subdued : mStyle.colors.text;
    for (const Piece &piece : mPieces) {
        const QList<QTextLayout::FormatRange> selections = marks(piece, state);
        // Set for each piece before drawing; paintElided takes its colour from this pen.
        painter.setPen(isCode() ? mStyle.colors.codeText : color);
        if (isCode()) {
            painter.save();
            painter.setClipRect(mCodeViewport.translated(origin), Qt::IntersectClip);
            piece.layout->draw(&painter, origin + piece.position - QPointF(state.codeScroll, 0), selections, clip);
            painter.restore();
        } else if (piece.elided) {
            paintElided(painter, piece, origin + piece.position, selections, clip);
        } else {
            piece.layout->draw(&painter, origin + piece.position, selections, clip);
        }
    }
}

void BlockLayout::paintDecorations(QPainter &painter, QPointF origin, int codeScroll) const
{
    const EventListStyle::Colors &colors = mStyle.colors;
    // One bar for each quote level. It starts at the block's origin rather than at mTop, so it
    // also covers the gap above the text.
    for (int depth = 0; depth < mBlock.quoteDepth; ++depth)
        painter.fillRect(QRectF(origin.x() + depth * mStyle.quoteIndent, origin.y(), 3, mHeight), colors.rule);
    if (!mBlock.marker.isEmpty() && !mPieces.empty()) {
        const QTextLayout &layout = *mPieces.front().layout;
        const QFontMetricsF metrics(layout.font());
        const qreal baseline = layout.lineCount() > 0 ? layout.lineAt(0).ascent() : metrics.ascent();
        // Markers end at a fixed distance from the text, so "9." and "10." line up on the right.
        // With an indent of 24, a marker 10 wide starts at 8.
        const qreal x = mLeft - markerSpacing - metrics.horizontalAdvance(mBlock.marker);
        painter.setFont(layout.font());
        painter.setPen(colors.subdued);
        painter.drawText(origin + QPointF(x, mPieces.front().position.y() + baseline), mBlock.marker);
    }
    switch (mBlock.kind) {
    case RenderedBlock::Kind::rule: {
        // The middle of the part below the gap: with mTop 8 and mHeight 28 the line is at 18.
        const qreal y = origin.y() + mTop + (mHeight - mTop) / 2.0;
        painter.fillRect(QRectF(origin.x() + mLeft, y, mWidth - mLeft, 1), colors.rule);
        break;
    }
    case RenderedBlock::Kind::code: {
        // Rounded at the ends of the block only: the pieces of a long block join into one surface.
        const QRectF surface = mCodeSurface.translated(origin);
        QPainterPath path;
        // At an inner end the path reaches 16 pixels beyond the surface, which puts its rounded
        // corners outside the clip and leaves a straight edge.
        path.addRoundedRect(surface.adjusted(0, mBlock.codeFirst ? 0 : -2 * codeRadius, 0,
                                             mBlock.codeLast ? 0 : 2 * codeRadius),
                            codeRadius, codeRadius);
        painter.save();
        painter.setClipRect(surface, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, colors.codeSurface);
        painter.restore();
        if (mBlock.codeFirst) {
            painter.setFont(mStyle.label);
            painter.setPen(colors.subdued);
            const QRectF labelRow(surface.left() + mStyle.codePadding, surface.top(), surface.width(), mCopyButton.height());
            painter.drawText(labelRow, Qt::AlignLeft | Qt::AlignVCenter, mBlock.language);
            painter.setPen(colors.action);
            painter.drawText(mCopyButton.translated(origin), Qt::AlignCenter, QStringLiteral("复制"));
        }
        // The overflow check also keeps the division by mCodeOverflow below from dividing by zero.
        if (mBlock.codeLast && mCodeOverflow > 0) {
            // Where the visible part lies along the longest line.
            const QRectF track = mCodeViewport.translated(origin);
            const qreal total = track.width() + mCodeOverflow;
            // The thumb is to the track as the visible width is to the whole. A track of 400 with
            // an overflow of 300 gives about 229, and its left edge moves from 0 to about 171 as
            // the scroll goes from 0 to 300.
            const qreal thumb = track.width() * track.width() / total;
            const qreal x = track.left() + (track.width() - thumb) * codeScroll / mCodeOverflow;
            painter.fillRect(QRectF(x, surface.bottom() - scrollIndicatorHeight - 2, thumb, scrollIndicatorHeight),
                             colors.rule);
        }
        break;
    }
    case RenderedBlock::Kind::table: {
        const qreal left = origin.x() + mColumnEdges.front();
        const qreal right = origin.x() + mColumnEdges.back();
        // A table without cells has a single row edge and so no head row to fill.
        if (mRowEdges.size() > 1)
            painter.fillRect(QRectF(left, origin.y() + mRowEdges[0], right - left, mRowEdges[1] - mRowEdges[0]),
                             colors.tableHead);
        // One pixel longer than the columns, so that the lines meet the vertical one drawn at the
        // right edge.
        for (const qreal y : mRowEdges)
            painter.fillRect(QRectF(left, origin.y() + y, right - left + 1, 1), colors.tableLine);
        for (const qreal x : mColumnEdges)
            painter.fillRect(QRectF(origin.x() + x, origin.y() + mRowEdges.front(), 1, mRowEdges.back() - mRowEdges.front()),
                             colors.tableLine);
        break;
    }
    default:
        break;
    }
}

void BlockLayout::paintElided(QPainter &painter, const Piece &piece, QPointF origin,
                              const QList<QTextLayout::FormatRange> &selections, const QRect &clip) const
{
    // Everything but the end of the last line is drawn as laid out; the ellipsis takes the place of the
    // rest of that line.
    const QTextLayout &layout = *piece.layout;
    // A piece is marked as elided only after a line was made, so there is a last line here.
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    const QFontMetricsF metrics(layout.font());
    const qreal ellipsisWidth = metrics.horizontalAdvance(ellipsis());
    const qreal lineStart = last.cursorToX(last.textStart());
    // The text ends where the ellipsis still fits: in a width of 200 with an ellipsis of 10, a
    // left-aligned line of 195 is cut at 190, while one of 120 keeps its full length and the
    // ellipsis follows it.
    const qreal cut = lineStart + std::min(last.naturalTextWidth(), piece.width - ellipsisWidth);
    // Two rectangles make up the visible part: the full width of the lines above the last, and the
    // last line up to the cut.
    QRegion visible(QRectF(origin.x(), origin.y(), piece.width, last.y()).toAlignedRect());
    visible += QRectF(origin.x(), origin.y() + last.y(), cut, last.height()).toAlignedRect();
    const QColor color = painter.pen().color();
    painter.save();
    painter.setClipRegion(visible, Qt::IntersectClip);
    layout.draw(&painter, origin, selections, clip);
    painter.restore();
    // Drawn after restore() because the ellipsis lies beyond the cut, where the clip would hide
    // it.
    painter.setFont(layout.font());
    painter.setPen(color);
    painter.drawText(QPointF(origin.x() + cut, origin.y() + last.y() + last.ascent()), ellipsis());
}
