#pragma once

#include "screens/conversation/event_list_style.h"
#include "screens/conversation/markdown/code_highlighter.h"
#include "screens/conversation/markdown/rendered_text.h"

#include <QRectF>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <span>
#include <vector>

class QPainter;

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

// How an entry's blocks are set: wrapped text, one line cut with an ellipsis (a tool's output), or a
// centred system line of at most two lines.
enum class BlockMode { wrap, singleLine, status };

// One block of an entry laid out at a width: its text in one layout (or one per table cell), placed
// inside the block with its decorations (list marker, quote bars, code surface with its label and copy
// button, table grid, rule). Positions in and out are entry-text offsets and points relative to the
// block's top-left corner.
class BlockLayout {
public:
    // `codeSpans`: the colours of a code block's text, from the start of the block.
    BlockLayout(const RenderedText &text, std::size_t index, const EventListStyle &style, int width, BlockMode mode,
                const QFont &font, std::span<const CodeSpan> codeSpans);

    int height() const { return mHeight; }

    struct PaintState {
        TextSpan selected;
        std::span<const TextHighlight> highlights;
        int codeScroll = 0; // how far a code block is scrolled to the left
    };
    void paint(QPainter &painter, QPointF origin, const QRect &clip, const PaintState &state) const;

    // The entry-text position nearest to `point`.
    qsizetype offsetAt(QPointF point, int codeScroll) const;
    // The top of the line holding an entry-text position.
    int lineTop(qsizetype offset) const;
    // The address of the link under `point`, if any.
    std::optional<QString> linkAt(QPointF point, int codeScroll) const;
    bool copyButtonAt(QPointF point) const { return mCopyButton.contains(point); }
    // How far a code block's longest line reaches past its surface; 0 when it fits.
    int codeOverflow() const { return mCodeOverflow; }
    bool isCode() const { return mBlock.kind == RenderedBlock::Kind::code; }
    int codeBlock() const { return mBlock.codeBlock; }
    QRectF codeViewport() const { return mCodeViewport; }

private:
    struct Piece {
        std::unique_ptr<QTextLayout> layout;
        QPointF position;
        qsizetype start = 0; // in the entry text
        qsizetype length = 0;
        QRectF cell; // a table cell's rectangle; empty otherwise
        bool elided = false;
        int width = 0;
    };

    void layOutText(const QString &text, int width, const QFont &font);
    void layOutCode(const QString &text, int width, std::span<const CodeSpan> codeSpans);
    void layOutTable(const QString &text, int width);
    Piece makePiece(const QString &text, qsizetype start, qsizetype length, const QFont &font, QTextOption option,
                    const QList<QTextLayout::FormatRange> &formats);
    QList<QTextLayout::FormatRange> inlineFormats(qsizetype start, qsizetype length) const;
    // Lays the piece's lines out at `width`, at most `maxLines` (0: all); gives its height.
    qreal fillLines(Piece &piece, qreal width, int maxLines);
    const Piece *pieceAt(QPointF point, int codeScroll) const;
    int cursorAt(const Piece &piece, QPointF point, int codeScroll) const;
    QList<QTextLayout::FormatRange> marks(const Piece &piece, const PaintState &state) const;
    void paintDecorations(QPainter &painter, QPointF origin, int codeScroll) const;
    void paintElided(QPainter &painter, const Piece &piece, QPointF origin,
                     const QList<QTextLayout::FormatRange> &selections, const QRect &clip) const;

    RenderedBlock mBlock; // without its text, which the layouts hold
    const EventListStyle &mStyle;
    int mWidth;
    BlockMode mMode;
    std::vector<Piece> mPieces;
    int mHeight = 0;
    int mTop = 0; // below the gap above the block
    int mLeft = 0; // where the text starts, after list and quote indents
    QRectF mCodeSurface;
    QRectF mCodeViewport; // the part of the surface the code scrolls in
    QRectF mCopyButton;
    int mCodeOverflow = 0;
    std::vector<qreal> mColumnEdges; // x of each table column's left edge, then the right edge
    std::vector<qreal> mRowEdges;
};
