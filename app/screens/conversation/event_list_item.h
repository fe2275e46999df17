#pragma once

#include "api/json.h"
#include "api/session_event_item.h"
#include "screens/conversation/block_layout.h"
#include "screens/conversation/event_list_style.h"
#include "screens/conversation/markdown/rendered_text.h"

#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QPainter;

// How entries are shown: assistant messages as rendered Markdown, or every text as written; and whether
// the entry is the answer still streaming in (its unfinished last line stays plain).
struct EntryRendering {
    bool markdown = true;
    bool streaming = false;
    bool operator==(const EntryRendering &) const = default;
};

// One entry of the event list, laid out for painting. Each kind has its look: the operator's turn on a
// tinted surface under a small label (corrections marked), the agent's answer as rendered Markdown, tool
// calls and their output in monospace (the output on one line, with an action to show all of it), an
// execution's end as a centred system line. Text is selectable in every look.
//
// The text is split into blocks (paragraphs, list items, code, tables; plain text into pieces of a few
// thousand characters), each laid out only when it is first reached, so that an entry of a megabyte or
// of twenty thousand lines costs only the part on screen. Vertically an entry is a list of segments (the
// header, then each block, then a full tool output when one is shown), which the list scrolls through.
class EventListItem {
public:
    enum class Look { entry, answer, turn, toolCall, toolOutput, conversationSystemStatus };

    // `members`: the payloads of the events merged into the entry, which identify it.
    EventListItem(const SessionEventItem &entry, std::vector<JsonPtr> members, EntryRendering rendering = {});

    bool isFor(const std::vector<JsonPtr> &members, EntryRendering rendering) const
    {
        return members == mMembers && rendering == mRendering;
    }
    Look look() const { return mLook; }
    // The text shown, as selection, find and copying see it.
    const QString &text() const { return mRendered.text; }
    // The text as the event holds it (Markdown for answers).
    const QString &sourceText() const { return mSource; }
    const std::optional<QString> &header() const { return mHeader; }
    bool rendersMarkdown() const { return mRendersMarkdown; }
    const RenderedText &rendered() const { return mRendered; }
    // A tool output cut down to its last line, which can be shown whole.
    bool canExpandOutput() const { return mCanExpand; }

    // Takes over the layouts of an older item of the same row for blocks that show the same, as when
    // streamed text grows the last entry.
    void adoptLayoutsFrom(EventListItem &older);
    // Sizes the item for a text column `width` pixels wide (rule included); stale layouts are dropped.
    void prepare(int width, const EventListStyle &style);

    // A tool output's full text is shown below its line in a box of this height (0: none).
    void setExpansionHeight(int height);
    int expansionSegment() const { return mExpansionHeight > 0 ? segmentCount() - 1 : -1; }

    int segmentCount() const;
    // Exact, laying the segment out when it has not been yet.
    int segmentHeight(int segment);
    int segmentOf(qsizetype offset) const;

    // Paints a segment with its top-left corner at `origin`, search matches and the selected part of the
    // text highlighted (the selection over the matches).
    void paintSegment(QPainter &painter, int segment, QPoint origin, TextSpan selected,
                      std::span<const TextHighlight> highlights, const QRect &clip);
    // The top of the line holding a text position, from the top of its segment.
    int lineTop(qsizetype offset);
    // The text position nearest to `point` (relative to the segment's top-left corner).
    qsizetype offsetAt(int segment, QPoint point);
    // The word around a position: its start and end.
    TextSpan wordAt(qsizetype offset) const;

    // What is under a point of a segment, besides text.
    struct Target {
        enum class Kind { none, link, copyCode, toggleOutput, code };
        Kind kind = Kind::none;
        QString link;
        int codeBlock = -1;
    };
    Target targetAt(int segment, QPoint point);
    // Scrolls a code block sideways by `pixels`; false when it cannot move that way.
    bool scrollCode(int codeBlock, int pixels);

    // How many times a block was laid out, for checking that updates leave unchanged entries alone.
    static long long layoutCount();

private:
    struct Block {
        std::unique_ptr<BlockLayout> layout;
        int height = -1; // at the prepared width; -1 until laid out once
        std::optional<std::vector<CodeSpan>> codeSpans; // a code block's colours, found when first laid out
    };

    bool hasHeaderSegment() const { return mHeader.has_value() && mLook != Look::conversationSystemStatus; }
    int firstBlockSegment() const { return hasHeaderSegment() ? 1 : 0; }
    int blockCount() const { return static_cast<int>(mBlocks.size()); }
    int textLeft() const;
    int textWidth() const;
    int headerHeight() const;
    int bottomPadding() const;
    Block &ensureLaidOut(int blockIndex);
    void layOut(int blockIndex);
    QFont textFont() const;
    BlockMode blockMode() const;
    QRect toggleRect() const;
    void paintSurface(QPainter &painter, int segment, QPoint origin, int height);

    Look mLook;
    EntryRendering mRendering;
    bool mRendersMarkdown = false;
    bool mCanExpand = false;
    QString mSource;
    RenderedText mRendered;
    std::optional<QString> mHeader;
    std::vector<JsonPtr> mMembers;
    std::vector<Block> mBlocks;
    std::deque<int> mLaidOutOrder; // blocks holding a layout, oldest first
    std::vector<int> mCodeScroll; // by code block
    int mExpansionHeight = 0;
    int mWidth = -1;
    const EventListStyle *mStyle = nullptr;
    int mGeneration = -1;
    QString mElidedHeader;
};
