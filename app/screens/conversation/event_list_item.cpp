/*
 * Turns one session event into a vertical stack of segments that can be measured, painted and
 * hit-tested one at a time. The constructor picks a look from the event's kind and splits the text
 * into blocks; prepare() must then supply a width and a style before anything is measured or
 * painted, because the geometry helpers read mStyle. Measuring, painting and hit-testing reach a
 * block through ensureLaidOut(), which builds its layout on demand and keeps a bounded number
 * alive. mBlocks runs parallel to mRendered.blocks, and text positions are offsets into the one
 * rendered text.
 */
#include "screens/conversation/event_list_item.h"

#include "screens/conversation/markdown/markdown_renderer.h"
#include "session/session_event_kinds.h"
#include "session/session_event_texts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

// A one-line entry shows its line cut to this many characters: text past it is never laid out.
constexpr qsizetype limitedCharacters = 4096;
// Layouts an entry keeps at once; blocks further away give theirs back and keep their heights.
constexpr std::size_t keptBlockLayouts = 24;
constexpr qreal turnRadius = 12;

// Shared by all items and raised once per layOut() call, so a caller can compare the count before
// and after an update.
long long layoutsMade = 0;

// The look is chosen once, at construction, and later decides fonts, padding, block mode and
// whether Markdown applies. A kind that matches none of the tests gets the plain entry look.
EventListItem::Look lookOf(const SessionEventItem &entry)
{
    if (entry.kind == SessionEventKinds::executionTerminal)
        return EventListItem::Look::conversationSystemStatus;
    if (entry.kind == SessionEventKinds::toolOutput)
        return EventListItem::Look::toolOutput;
    if (entry.kind == SessionEventKinds::toolCall)
        return EventListItem::Look::toolCall;
    if (entry.kind == SessionEventKinds::userMessage)
        return EventListItem::Look::turn;
    if (entry.kind == SessionEventKinds::assistantMessage)
        return EventListItem::Look::answer;
    return EventListItem::Look::entry;
}

// Anything but a boolean true under the key reads as false: a payload that is no object, a missing
// key, or a value such as 1 or "true".
bool payloadFlag(const SessionEventItem &entry, const char *key)
{
    const Json &payload = entry.payloadValue();
    if (!payload.is_object())
        return false;
    const auto found = payload.find(key);
    return found != payload.end() && found->is_boolean() && found->get<bool>();
}

// The operator's turn is labelled as theirs; a correction sent to a running execution says so.
QString turnLabel(const SessionEventItem &entry)
{
    return payloadFlag(entry, "steer") ? QStringLiteral("你 · 更正") : QStringLiteral("你");
}

} // namespace

long long EventListItem::layoutCount()
{
    return layoutsMade;
}

// Members are initialised in the order the class declares them, so mLook is already set when
// mHeader's initialiser reads it. Declaring mHeader before mLook would break that.
EventListItem::EventListItem(const SessionEventItem &entry, std::vector<JsonPtr> members, EntryRendering rendering)
    : mLook(lookOf(entry)),
      mRendering(rendering),
      mSource(sessionEventDisplayText(entry)),
      mHeader(mLook == Look::turn ? std::optional(turnLabel(entry)) : sessionEventHeaderText(entry)),
      mMembers(std::move(members))
{
    mRendersMarkdown = mLook == Look::answer && rendering.markdown;
    if (mRendersMarkdown)
        mRendered = rendering.streaming ? renderStreamingMarkdown(mSource) : renderMarkdown(mSource);
    else
        mRendered = plainRenderedText(mSource, mLook == Look::toolOutput || mLook == Look::conversationSystemStatus
                                                   ? limitedCharacters
                                                   : -1);
    // Even an empty text gets one block. segmentOf(), offsetAt() and wordAt() fall back to block
    // blockCount() - 1, which would be -1 without it.
    if (mRendered.blocks.empty())
        mRendered.blocks.push_back(RenderedBlock{});
    mCanExpand = mLook == Look::toolOutput && payloadFlag(entry, "text_truncated");
    mBlocks.resize(mRendered.blocks.size());
    int codeBlocks = 0;
    // Blocks outside code carry -1 and add nothing here. With code block indexes -1, 0, 0, 1 the
    // result is 2, one scroll position for each code block rather than for each piece of it.
    for (const RenderedBlock &block : mRendered.blocks)
        codeBlocks = std::max(codeBlocks, block.codeBlock + 1);
    mCodeScroll.assign(codeBlocks, 0);
}

// Has to run before this item lays anything out, normally just before prepare(). Width and
// generation are copied along with the layouts, so a prepare() with the same values returns early
// and keeps them; with other values it drops them as usual. The header must match because its
// elided form is taken over too.
void EventListItem::adoptLayoutsFrom(EventListItem &older)
{
    if (older.mLook != mLook || older.mHeader != mHeader || older.mRendering.markdown != mRendering.markdown)
        return;
    mWidth = older.mWidth;
    mStyle = older.mStyle;
    mGeneration = older.mGeneration;
    mElidedHeader = older.mElidedHeader;
    const std::size_t count = std::min(mBlocks.size(), older.mBlocks.size());
    for (std::size_t i = 0; i < count; ++i) {
        // Only the unchanged run at the start is taken. If a streamed answer grows from five
        // blocks to six and the fifth changed, blocks 0 to 3 move over and 4 and 5 are laid out
        // afresh.
        if (!mRendered.sameBlock(i, older.mRendered, i))
            break;
        Block &mine = mBlocks[i];
        Block &theirs = older.mBlocks[i];
        // Moves the height and the code colours as well as the layout, so the older item no longer
        // holds them.
        mine = std::move(theirs);
        if (mine.layout)
            mLaidOutOrder.push_back(static_cast<int>(i));
    }
    for (std::size_t i = 0; i < std::min(mCodeScroll.size(), older.mCodeScroll.size()); ++i)
        mCodeScroll[i] = older.mCodeScroll[i];
}

void EventListItem::prepare(int width, const EventListStyle &style)
{
    // Set even when nothing else changes, since the caller may pass another style object with the
    // same generation. Only the address is kept, so the style has to outlive its use here.
    mStyle = &style;
    if (width == mWidth && style.generation == mGeneration)
        return;
    mWidth = width;
    mGeneration = style.generation;
    // Colour spans are left in place: they depend on the code and its language, so a new width or
    // style does not cause the code to be highlighted again.
    for (Block &block : mBlocks) {
        block.layout.reset();
        block.height = -1;
    }
    mLaidOutOrder.clear();
    if (hasHeaderSegment()) {
        // The fold action keeps its place at the end of the line.
        const QFont &font = mLook == Look::turn ? style.label : style.header;
        const int room = textWidth() - (mCanExpand ? toggleRect().width() : 0);
        mElidedHeader = QFontMetrics(font).elidedText(*mHeader, Qt::ElideRight, std::max(0, room));
    }
}

void EventListItem::setExpansionHeight(int height)
{
    // Going between zero and a positive height adds or removes the last segment and switches the
    // label that toggleRect() measures.
    mExpansionHeight = std::max(0, height);
}

int EventListItem::textLeft() const
{
    switch (mLook) {
    case Look::conversationSystemStatus:
        return 0;
    case Look::turn:
        return mStyle->turnPadding;
    default:
        return mStyle->ruleWidth + mStyle->textIndent;
    }
}

int EventListItem::textWidth() const
{
    const int right = mLook == Look::turn ? mStyle->turnPadding : 0;
    // With the style's default spacing and a width of 600, a turn gets 600 - 12 - 12 = 576 pixels
    // and an ordinary entry 600 - 13 = 587. The floor of 1 keeps a very narrow list from asking
    // for a layout of zero or negative width.
    return std::max(1, mWidth - textLeft() - right);
}

int EventListItem::headerHeight() const
{
    // The turn's padding is split: half sits above the label here and the other half below the
    // last block, through bottomPadding().
    if (mLook == Look::turn)
        return mStyle->turnPadding / 2 + QFontMetrics(mStyle->label).lineSpacing() + mStyle->headerSpacing;
    return QFontMetrics(mStyle->header).lineSpacing() + mStyle->headerSpacing;
}

int EventListItem::bottomPadding() const
{
    return mLook == Look::turn ? mStyle->turnPadding / 2 : 0;
}

QFont EventListItem::textFont() const
{
    switch (mLook) {
    case Look::conversationSystemStatus:
        return mStyle->status;
    case Look::toolCall:
    case Look::toolOutput:
        return mStyle->code;
    default:
        return mStyle->body;
    }
}

BlockMode EventListItem::blockMode() const
{
    return mLook == Look::toolOutput               ? BlockMode::singleLine
        : mLook == Look::conversationSystemStatus ? BlockMode::status
                                                   : BlockMode::wrap;
}

int EventListItem::segmentCount() const
{
    return firstBlockSegment() + blockCount() + (mExpansionHeight > 0 ? 1 : 0);
}

int EventListItem::segmentHeight(int segment)
{
    const bool last = segment == segmentCount() - 1;
    int height = 0;
    if (segment < firstBlockSegment()) {
        height = headerHeight();
    } else if (segment - firstBlockSegment() >= blockCount()) {
        height = mExpansionHeight;
    } else {
        const int blockIndex = segment - firstBlockSegment();
        height = ensureLaidOut(blockIndex).height;
        if (mLook == Look::conversationSystemStatus)
            height += 2 * mStyle->statusPadding;
        if (blockIndex == blockCount() - 1)
            height += bottomPadding();
    }
    return height + (last ? mStyle->gapBelow : 0);
}

// An offset in the gap between two blocks belongs to the earlier one. With blocks covering 0 to 5
// and 6 to 10, offset 5 is in the first, 6 in the second, and 10 or beyond falls through to the
// last. The result counts the header segment, so it is never the header itself.
int EventListItem::segmentOf(qsizetype offset) const
{
    for (int i = 0; i < blockCount(); ++i) {
        const RenderedBlock &block = mRendered.blocks[i];
        if (offset < block.start + block.length || (i + 1 < blockCount() && offset < mRendered.blocks[i + 1].start))
            return firstBlockSegment() + i;
    }
    return firstBlockSegment() + blockCount() - 1;
}

// The returned block holds a layout until a later call for another block, which may release it;
// don't keep the layout pointer across calls. The reference itself stays good because mBlocks is
// not resized after construction.
EventListItem::Block &EventListItem::ensureLaidOut(int blockIndex)
{
    Block &block = mBlocks[blockIndex];
    if (!block.layout) {
        layOut(blockIndex);
        mLaidOutOrder.push_back(blockIndex);
        if (mLaidOutOrder.size() > keptBlockLayouts) {
            // Give back the layout of the block furthest from this one; its height stays known.
            const auto furthest = std::max_element(mLaidOutOrder.begin(), mLaidOutOrder.end(), [&](int a, int b) {
                // The block just laid out has distance 0, so it is not the one given up. Reading
                // downwards from block 0, laying out block 24 makes 25 layouts and releases block
                // 0, at distance 24.
                return std::abs(a - blockIndex) < std::abs(b - blockIndex);
            });
            mBlocks[*furthest].layout.reset();
            mLaidOutOrder.erase(furthest);
        }
    }
    return block;
}

void EventListItem::layOut(int blockIndex)
{
    // Called only when the block has no layout. A block whose layout was released comes through
    // here again, but its colour spans are still there and are reused.
    ++layoutsMade;
    Block &block = mBlocks[blockIndex];
    const RenderedBlock &rendered = mRendered.blocks[blockIndex];
    // Code is coloured when it is first laid out, and only then: blocks never reached cost nothing.
    if (rendered.kind == RenderedBlock::Kind::code && !block.codeSpans)
        block.codeSpans = CodeHighlighter::shared().highlight(
            QStringView(mRendered.text).mid(rendered.start, rendered.length), rendered.language);
    // The span only views the vector stored in the block, so the colours have to be stored before
    // the layout is made from them.
    const std::span<const CodeSpan> spans = block.codeSpans ? std::span<const CodeSpan>(*block.codeSpans)
                                                            : std::span<const CodeSpan>();
    block.layout = std::make_unique<BlockLayout>(mRendered, blockIndex, *mStyle, textWidth(), blockMode(), textFont(),
                                                 spans);
    block.height = block.layout->height();
}

// Spans the whole header height at the right edge, in coordinates relative to the header segment.
// Painting and hit-testing both use it, so the drawn label and the clickable area agree.
QRect EventListItem::toggleRect() const
{
    const QFontMetrics metrics(mStyle->header);
    const QString text = mExpansionHeight > 0 ? QStringLiteral("收起") : QStringLiteral("展开");
    const int width = metrics.horizontalAdvance(text) + 2 * mStyle->cellPadding;
    return QRect(mWidth - width, 0, width, headerHeight());
}

void EventListItem::paintSurface(QPainter &painter, int segment, QPoint origin, int height)
{
    const bool last = segment == segmentCount() - 1;
    // The gap below the entry is part of the last segment's height but stays unpainted, which
    // separates neighbouring entries.
    const int surfaceHeight = height - (last ? mStyle->gapBelow : 0);
    if (mLook == Look::turn) {
        // One rounded card across the segments: each paints its slice of it.
        const bool first = segment == 0;
        const QRect slice(origin.x(), origin.y(), mWidth, surfaceHeight);
        QPainterPath path;
        // Inner edges are pushed out by twice the radius, 24 pixels, so their rounded corners fall
        // outside the clip and only the ends of the card look round. A first segment of three
        // keeps its top corners and runs straight into the second.
        path.addRoundedRect(QRectF(slice).adjusted(0, first ? 0 : -2 * turnRadius, 0, last ? 0 : 2 * turnRadius),
                            turnRadius, turnRadius);
        painter.save();
        painter.setClipRect(slice, Qt::IntersectClip);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, mStyle->colors.turnSurface);
        painter.restore();
    } else if (mLook != Look::conversationSystemStatus) {
        painter.fillRect(QRect(origin.x(), origin.y(), mStyle->ruleWidth, surfaceHeight), mStyle->colors.rule);
    }
}

void EventListItem::paintSegment(QPainter &painter, int segment, QPoint origin, TextSpan selected,
                                 std::span<const TextHighlight> highlights, const QRect &clip)
{
    const int height = segmentHeight(segment);
    paintSurface(painter, segment, origin, height);
    if (segment < firstBlockSegment()) {
        const bool turn = mLook == Look::turn;
        const QFont &font = turn ? mStyle->label : mStyle->header;
        painter.setFont(font);
        // A correction is recognised by its label differing from the plain one, so this text must
        // stay equal to the one turnLabel() returns for an ordinary turn.
        const bool correction = turn && mHeader != QStringLiteral("你");
        painter.setPen(correction ? mStyle->colors.correction : turn ? mStyle->colors.turnLabel : mStyle->colors.subdued);
        const int top = origin.y() + (turn ? mStyle->turnPadding / 2 : 0);
        // drawText() takes the baseline, hence the ascent added to the top. The text was shortened
        // by prepare() to leave room for the fold action.
        painter.drawText(QPoint(origin.x() + textLeft(), top + QFontMetrics(font).ascent()), mElidedHeader);
        if (mCanExpand) {
            painter.setPen(mStyle->colors.action);
            painter.drawText(toggleRect().translated(origin), Qt::AlignCenter,
                             mExpansionHeight > 0 ? QStringLiteral("收起") : QStringLiteral("展开"));
        }
        return;
    }
    const int blockIndex = segment - firstBlockSegment();
    if (blockIndex >= blockCount())
        return; // the full output: a widget of the list shows it
    Block &block = ensureLaidOut(blockIndex);
    const RenderedBlock &rendered = mRendered.blocks[blockIndex];
    const QPointF textOrigin(origin.x() + textLeft(),
                             origin.y() + (mLook == Look::conversationSystemStatus ? mStyle->statusPadding : 0));
    // The scroll position is looked up by code block, so all pieces of one long block shift
    // together.
    const int scroll = rendered.codeBlock >= 0 ? mCodeScroll[rendered.codeBlock] : 0;
    block.layout->paint(painter, textOrigin, clip, BlockLayout::PaintState{selected, highlights, scroll});
}

int EventListItem::lineTop(qsizetype offset)
{
    const int segment = segmentOf(offset);
    if (segment < firstBlockSegment())
        return 0;
    Block &block = ensureLaidOut(segment - firstBlockSegment());
    const int padding = mLook == Look::conversationSystemStatus ? mStyle->statusPadding : 0;
    return padding + block.layout->lineTop(offset);
}

qsizetype EventListItem::offsetAt(int segment, QPoint point)
{
    if (segment < firstBlockSegment())
        return 0;
    const int blockIndex = std::min(segment - firstBlockSegment(), blockCount() - 1);
    // A point in the full output's box maps to the end of the text, so dragging into it selects
    // through the last character; a point in the header maps to 0 in the same way.
    if (segment - firstBlockSegment() >= blockCount())
        return mRendered.text.size();
    Block &block = ensureLaidOut(blockIndex);
    const RenderedBlock &rendered = mRendered.blocks[blockIndex];
    const int scroll = rendered.codeBlock >= 0 ? mCodeScroll[rendered.codeBlock] : 0;
    const QPointF inBlock(point.x() - textLeft(),
                          point.y() - (mLook == Look::conversationSystemStatus ? mStyle->statusPadding : 0));
    return std::clamp<qsizetype>(block.layout->offsetAt(inBlock, scroll), 0, mRendered.text.size());
}

EventListItem::Target EventListItem::targetAt(int segment, QPoint point)
{
    if (segment < firstBlockSegment()) {
        if (mCanExpand && toggleRect().contains(point))
            return Target{Target::Kind::toggleOutput};
        return {};
    }
    const int blockIndex = segment - firstBlockSegment();
    if (blockIndex >= blockCount())
        return {};
    Block &block = ensureLaidOut(blockIndex);
    const RenderedBlock &rendered = mRendered.blocks[blockIndex];
    const int scroll = rendered.codeBlock >= 0 ? mCodeScroll[rendered.codeBlock] : 0;
    const QPointF inBlock(point.x() - textLeft(), point.y());
    // The order decides overlaps: the copy button wins over a link, and a link over the code area
    // around it. The button is tested without the scroll offset because it does not move with the
    // code.
    if (block.layout->isCode() && block.layout->copyButtonAt(inBlock))
        return Target{Target::Kind::copyCode, {}, rendered.codeBlock};
    if (const std::optional<QString> link = block.layout->linkAt(inBlock, scroll))
        return Target{Target::Kind::link, *link};
    if (block.layout->isCode() && block.layout->codeViewport().contains(inBlock))
        return Target{Target::Kind::code, {}, rendered.codeBlock};
    return {};
}

// The limit is the widest overflow among all pieces of the block, each laid out if needed. With an
// overflow of 50 and a position of 30, scrolling by 40 stops at 50 and returns true; the same call
// again returns false.
bool EventListItem::scrollCode(int codeBlock, int pixels)
{
    if (codeBlock < 0 || codeBlock >= static_cast<int>(mCodeScroll.size()))
        return false;
    int overflow = 0;
    for (int i = 0; i < blockCount(); ++i) {
        // The overflow has to be read at once, because laying out the next piece may release this
        // layout.
        if (mRendered.blocks[i].codeBlock == codeBlock)
            overflow = std::max(overflow, ensureLaidOut(i).layout->codeOverflow());
    }
    const int scrolled = std::clamp(mCodeScroll[codeBlock] + pixels, 0, overflow);
    if (scrolled == mCodeScroll[codeBlock])
        return false;
    mCodeScroll[codeBlock] = scrolled;
    return true;
}

// Works on the text of one block, so a word never reaches across blocks, and adds the block's
// start back at the end. In a block "foo bar", offsets 4 and 5 both give 4 to 7.
TextSpan EventListItem::wordAt(qsizetype offset) const
{
    const int blockIndex = std::max(0, segmentOf(offset) - firstBlockSegment());
    const RenderedBlock &block = mRendered.blocks[std::min(blockIndex, blockCount() - 1)];
    const QString text = mRendered.text.mid(block.start, block.length);
    const qsizetype at = std::clamp<qsizetype>(offset - block.start, 0, text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(at);
    qsizetype start = at;
    // A position already at the start of a word must stay there; stepping back from it would pick
    // up what comes before.
    if (!finder.isAtBoundary() || !(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        start = finder.toPreviousBoundary();
    finder.setPosition(at);
    qsizetype end = finder.toNextBoundary();
    // The finder returns -1 when there is no boundary further on, as at either end of the text.
    if (start < 0)
        start = 0;
    if (end < 0)
        end = text.size();
    return {block.start + start, block.start + end};
}
