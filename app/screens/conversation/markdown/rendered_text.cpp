#include "screens/conversation/markdown/rendered_text.h"

#include <QStringView>

#include <algorithm>

namespace {

// Blocks are cut at line breaks once they reach this many characters (or, inside one very long line, at
// a space or anywhere): small enough to lay out without a visible pause.
constexpr qsizetype blockCharacters = 4000;

// A cut must not fall between the two halves of a surrogate pair.
qsizetype safeCut(const QString &text, qsizetype at)
{
    return at > 0 && at < text.size() && text[at - 1].isHighSurrogate() ? at - 1 : at;
}

// Where a piece of text starting at `start` and running to `end` is cut: after the last line break in
// the second half of the piece, else after a space near its end, else anywhere.
qsizetype cutAfter(const QString &text, qsizetype start, qsizetype end)
{
    if (end - start <= blockCharacters)
        return end;
    const qsizetype limit = start + blockCharacters;
    const QStringView window = QStringView(text).mid(start, blockCharacters);
    const qsizetype lineBreak = window.lastIndexOf(QLatin1Char('\n'));
    const qsizetype space = window.lastIndexOf(QLatin1Char(' '));
    if (lineBreak >= blockCharacters / 2)
        return start + lineBreak + 1;
    if (space >= blockCharacters - 200)
        return start + space + 1;
    return safeCut(text, limit);
}

} // namespace

QString RenderedText::codeText(int codeBlock) const
{
    QString code;
    for (const RenderedBlock &block : blocks) {
        if (block.kind == RenderedBlock::Kind::code && block.codeBlock == codeBlock)
            code += QStringView(text).mid(block.start, block.length);
    }
    return code;
}

bool RenderedText::sameBlock(std::size_t index, const RenderedText &other, std::size_t otherIndex) const
{
    const RenderedBlock &mine = blocks[index];
    RenderedBlock theirs = other.blocks[otherIndex];
    if (QStringView(text).mid(mine.start, mine.length) != QStringView(other.text).mid(theirs.start, theirs.length))
        return false;
    theirs.start = mine.start;
    return mine == theirs;
}

RenderedText plainRenderedText(QString text, qsizetype limit)
{
    RenderedText rendered;
    rendered.text = std::move(text);
    const qsizetype length = rendered.text.size();
    if (limit >= 0) {
        rendered.blocks.push_back(RenderedBlock{.start = 0, .length = std::min(length, limit)});
        return rendered;
    }
    qsizetype start = 0;
    do {
        const qsizetype end = cutAfter(rendered.text, start, length);
        rendered.blocks.push_back(RenderedBlock{.start = start, .length = end - start});
        start = end;
    } while (start < length);
    return rendered;
}

void splitLongBlocks(RenderedText &rendered)
{
    std::vector<RenderedBlock> blocks;
    blocks.reserve(rendered.blocks.size());
    for (RenderedBlock &block : rendered.blocks) {
        const bool splittable = block.kind == RenderedBlock::Kind::paragraph || block.kind == RenderedBlock::Kind::code;
        if (!splittable || block.length <= blockCharacters) {
            blocks.push_back(std::move(block));
            continue;
        }
        const qsizetype end = block.start + block.length;
        const bool lastOfCode = block.codeLast;
        for (qsizetype start = block.start; start < end;) {
            const qsizetype cut = cutAfter(rendered.text, start, end);
            RenderedBlock piece = block;
            piece.start = start;
            piece.length = cut - start;
            piece.styles.clear();
            for (const InlineStyle &style : block.styles) {
                const qsizetype from = std::max(style.start + block.start, start);
                const qsizetype to = std::min(style.start + block.start + style.length, cut);
                if (to > from)
                    piece.styles.push_back(InlineStyle{style.kind, from - start, to - from, style.href});
            }
            const bool first = start == block.start;
            piece.marker = first ? block.marker : QString();
            piece.spaceBefore = first && block.spaceBefore;
            piece.codeFirst = first && block.codeFirst;
            piece.codeLast = cut == end && lastOfCode;
            blocks.push_back(std::move(piece));
            start = cut;
        }
    }
    rendered.blocks = std::move(blocks);
}
