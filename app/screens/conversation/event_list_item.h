#pragma once

#include "api/json.h"
#include "api/session_event_item.h"

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct MaltroveTheme;
class QPainter;

// Fonts and spacing of the event list, from the applied theme and the panel's density.
struct EventListStyle {
    QFont header;
    QFont body;
    QFont status;
    int ruleWidth = 3;
    int textIndent = 10; // from the rule to the text
    int headerSpacing = 2;
    int statusPadding = 6; // above and below an execution's end
    int gapBelow = 8; // under every entry
    // Changes with every new style, so that layouts made for an older one are known to be stale.
    int generation = 0;

    static EventListStyle fromTheme(const MaltroveTheme &theme, int generation);
};

// A stretch of an entry's text: from `start` up to `end` (UTF-16 positions).
struct TextSpan {
    qsizetype start = 0;
    qsizetype end = 0;
};

// A stretch of text marked by a search; the current match stands out from the others.
struct TextHighlight {
    TextSpan span;
    bool current = false;
};

// One entry of the event list, laid out for painting: the header line (sequence number and kind) for
// the kinds that have one, then the body text, selectable; tool output on one line; an execution's end
// as a centred system line (at most two lines). Cut with an ellipsis where the lines are limited.
//
// The body is split into blocks of at most a few thousand characters at line breaks, each laid out only
// when it is first reached, so that an entry of a megabyte or of twenty thousand lines costs only the
// part on screen. Vertically an entry is a list of segments (the header, then each block), which the
// list scrolls through.
class EventListItem {
public:
    enum class Look { entry, singleLine, conversationSystemStatus };

    // `members`: the payloads of the events merged into the entry, which identify it.
    EventListItem(const SessionEventItem &entry, std::vector<JsonPtr> members);

    bool isFor(const std::vector<JsonPtr> &members) const { return members == mMembers; }
    const QString &text() const { return mText; }
    const std::optional<QString> &header() const { return mHeader; }

    // Takes over the layouts of an older item of the same row for blocks whose text is unchanged, as when
    // streamed text grows the last entry.
    void adoptLayoutsFrom(EventListItem &older);
    // Sizes the item for a text column `width` pixels wide (rule included); stale layouts are dropped.
    void prepare(int width, const EventListStyle &style);

    int segmentCount() const;
    // Exact, laying the segment out when it has not been yet.
    int segmentHeight(int segment);
    int segmentOf(qsizetype offset) const;

    struct Colors {
        QColor text;
        QColor subdued;
        QColor rule;
        QColor selection;
        QColor selectedText;
        QColor match;
        QColor currentMatch;
        QColor onMatch; // text on either match colour
    };
    // Paints a segment with its top-left corner at `origin`, search matches and the selected part of the
    // text highlighted (the selection over the matches).
    void paintSegment(QPainter &painter, int segment, QPoint origin, TextSpan selected,
                      std::span<const TextHighlight> highlights, const QRect &clip, const Colors &colors);
    // The top of the line holding a text position, from the top of its segment.
    int lineTop(qsizetype offset);
    // The text position nearest to `point` (relative to the segment's top-left corner).
    qsizetype offsetAt(int segment, QPoint point);
    // The word around a position: its start and end.
    TextSpan wordAt(qsizetype offset) const;

    // How many times a block was laid out, for checking that updates leave unchanged entries alone.
    static long long layoutCount();

private:
    struct Block {
        qsizetype start = 0;
        qsizetype length = 0;
        std::unique_ptr<QTextLayout> layout;
        int height = -1; // at the prepared width; -1 until laid out once
        bool elided = false;
    };

    bool hasHeaderSegment() const { return mHeader.has_value() && mLook != Look::conversationSystemStatus; }
    int firstBlockSegment() const { return hasHeaderSegment() ? 1 : 0; }
    int textLeft() const;
    int textWidth() const;
    int headerHeight() const;
    Block &ensureLaidOut(int blockIndex);
    void layOut(Block &block);
    void splitIntoBlocks();
    void paintElidedBlock(QPainter &painter, const Block &block, QPointF origin,
                          const QVector<QTextLayout::FormatRange> &selections, const QRect &clip, const QColor &color);

    Look mLook;
    QString mText;
    std::optional<QString> mHeader;
    std::vector<JsonPtr> mMembers;
    std::vector<Block> mBlocks;
    std::deque<int> mLaidOutOrder; // blocks holding a layout, oldest first
    int mWidth = -1;
    const EventListStyle *mStyle = nullptr;
    int mGeneration = -1;
    QString mElidedHeader;
};
