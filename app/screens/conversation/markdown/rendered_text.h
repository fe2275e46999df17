#pragma once

#include <QString>

#include <Qt>

#include <cstdint>
#include <vector>

// An entry's text as it is shown: the plain text that selection, find, copying and assistive tools see,
// cut into blocks that are laid out one by one (paragraphs, headings, list items, code, tables, rules),
// each with the inline styles over its text. Positions are UTF-16 offsets into `text`; the line breaks
// between blocks belong to no block.
struct InlineStyle {
    enum class Kind : std::uint8_t { emphasis, strong, strikethrough, code, link };
    Kind kind;
    qsizetype start; // from the start of the block
    qsizetype length;
    QString href; // links and images
    bool operator==(const InlineStyle &) const = default;
};

struct TableCell {
    qsizetype start; // from the start of the block
    qsizetype length;
    int row; // 0 is the head
    int column;
    bool operator==(const TableCell &) const = default;
};

struct RenderedBlock {
    enum class Kind : std::uint8_t { paragraph, heading, code, rule, table };
    Kind kind = Kind::paragraph;
    qsizetype start = 0;
    qsizetype length = 0;
    int headingLevel = 0; // 1 to 6
    int listDepth = 0; // how deep in lists; the text is indented by it
    int quoteDepth = 0; // how deep in block quotes
    QString marker; // a list item's bullet, number or task box, on its first block
    bool spaceBefore = false; // a gap above, between blocks that stand apart
    // Code: a long block is cut into pieces that share the surface; the first has the label and the copy
    // button, the last closes the surface.
    int codeBlock = -1; // which code block of the entry
    QString language;
    bool codeFirst = true;
    bool codeLast = true;
    // Table: the cells, row by row; the text holds them separated by tabs and line breaks.
    std::vector<TableCell> cells;
    std::vector<Qt::Alignment> columnAlignment;
    std::vector<InlineStyle> styles;

    bool operator==(const RenderedBlock &) const = default;
};

struct RenderedText {
    QString text;
    std::vector<RenderedBlock> blocks;

    // A code block's exact text, as the copy button copies it.
    QString codeText(int codeBlock) const;
    // Whether the block at `index` shows the same as `other`'s block at `otherIndex` (text included), so
    // that its layout can be taken over.
    bool sameBlock(std::size_t index, const RenderedText &other, std::size_t otherIndex) const;
};

// Plain text in blocks of at most a few thousand characters, cut at line breaks where one is near,
// so that an entry of a megabyte or of twenty thousand lines is laid out only where it is looked at.
// `limit` keeps only the start of the text (entries that show one or two lines).
RenderedText plainRenderedText(QString text, qsizetype limit = -1);
// Cuts blocks longer than a few thousand characters into pieces of that size (code at line breaks).
void splitLongBlocks(RenderedText &rendered);
