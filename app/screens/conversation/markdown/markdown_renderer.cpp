/*
 * Parses Markdown with md4c and turns its callbacks into one plain string plus blocks, styles and
 * table cells that refer to it by offset. Blocks, spans and text arrive in document order at a
 * Builder, which appends to a single RenderedText and keeps the block being filled, the open lists
 * and the open spans as state. Offsets come from the string's length at that moment, so the order
 * of appending matters. At the end long blocks are cut and the result is moved out. While
 * streaming, the unfinished last line is added as a plain block unless the text ends in code.
 */
#include "screens/conversation/markdown/markdown_renderer.h"

#include <md4c.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

QString fromUtf8(const MD_CHAR *text, MD_SIZE size)
{
    return QString::fromUtf8(text, static_cast<qsizetype>(size));
}

QString attributeText(const MD_ATTRIBUTE &attribute)
{
    return fromUtf8(attribute.text, attribute.size);
}

// The character an entity stands for; the common named ones and every numeric one. Anything else is
// shown as written.
QString decodeEntity(const QString &entity)
{
    // Compared with the ampersand and semicolon included, and with regard to case.
    static const std::pair<const char *, char16_t> named[] = {
        {"&amp;", u'&'},  {"&lt;", u'<'},    {"&gt;", u'>'},    {"&quot;", u'"'},  {"&apos;", u'\''},
        {"&nbsp;", 0xa0}, {"&copy;", 0xa9}, {"&reg;", 0xae},   {"&hellip;", 0x2026}, {"&mdash;", 0x2014},
        {"&ndash;", 0x2013}, {"&times;", 0xd7}, {"&rarr;", 0x2192}, {"&larr;", 0x2190}};
    for (const auto &[name, character] : named) {
        if (entity == QLatin1String(name))
            return QString(QChar(character));
    }
    if (entity.startsWith(QLatin1String("&#"))) {
        const bool hex = entity.size() > 2 && (entity[2] == QLatin1Char('x') || entity[2] == QLatin1Char('X'));
        bool ok = false;
        // Cuts off the prefix and the closing semicolon: "&#65;" has 5 characters, so mid(2, 2)
        // gives "65"; "&#x2014;" has 8, so mid(3, 4) gives "2014", read in base 16.
        const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        // Zero, surrogate halves, values past the end of Unicode and digits that fail to parse or
        // overflow end up as U+FFFD below.
        if (ok && code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff)) {
            const char32_t character = code;
            // Above 0xffff this gives two UTF-16 units, which a single QChar could not hold.
            return QString::fromUcs4(&character, 1);
        }
        return QString(QChar(0xfffd));
    }
    return entity;
}

// A link's address as the desktop can open it: autolinks found in running text come without a scheme.
QString linkAddress(QString href)
{
    if (href.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        return QStringLiteral("http://") + href;
    if (!href.contains(QLatin1Char(':')) && href.contains(QLatin1Char('@')) && !href.contains(QLatin1Char('/')))
        return QStringLiteral("mailto:") + href;
    return href;
}

// Columns of a run of spaces and tabs starting at `column`, tabs stopping every four columns.
int columnsOf(const char *from, const char *to, int column)
{
    // A tab at column 5 moves to (5 / 4 + 1) * 4 = 8, and so does one at column 4, since a tab
    // covers at least one column.
    for (const char *c = from; c < to; ++c)
        column = *c == '\t' ? (column / 4 + 1) * 4 : column + 1;
    return column;
}

// Receives md4c's callbacks for one document. The handlers return 0, as another value would make
// md4c stop parsing. The source bytes are only pointed to, so they must outlive the parse.
class Builder {
public:
    Builder(const char *source, std::size_t size) : mSourceBegin(source), mSourceEnd(source + size) { }

    // To be called once, after parsing, since the result is moved out. Splitting waits until here
    // because it replaces the block list, into which mCurrent points while blocks are being
    // filled.
    RenderedText take()
    {
        splitLongBlocks(mOut);
        return std::move(mOut);
    }

    // Quotes, lists and items only change the state that startBlock reads later; leaf blocks start
    // a RenderedBlock. Rows and cells arrive here as blocks too, so an open table is exempt from
    // the early finish.
    int enterBlock(MD_BLOCKTYPE type, void *detail)
    {
        // The text of a tight list item has no paragraph of its own: it ends where the next block starts.
        if (mCurrent && mCurrent->kind != RenderedBlock::Kind::table)
            finishBlock();
        switch (type) {
        case MD_BLOCK_QUOTE:
            ++mQuoteDepth;
            mSpaceBeforeNext = true;
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
            List list;
            if (type == MD_BLOCK_OL) {
                const auto *ordered = static_cast<MD_BLOCK_OL_DETAIL *>(detail);
                list.ordered = true;
                list.next = static_cast<int>(ordered->start);
                list.delimiter = QChar::fromLatin1(ordered->mark_delimiter);
            }
            // A list nested in an item follows its first line without a gap.
            if (mLists.empty())
                mSpaceBeforeNext = true;
            // Pushed after the test above, so that only an outermost list asks for a gap. The size
            // now gives the nesting depth: bullets at depth 1 and 3 are filled, at depth 2 hollow.
            mLists.push_back(list);
            break;
        }
        case MD_BLOCK_LI: {
            List &list = mLists.back();
            // The marker is only noted here; startBlock hands it to the next block that starts.
            const auto *item = static_cast<MD_BLOCK_LI_DETAIL *>(detail);
            if (item->is_task)
                mPendingMarker = item->task_mark == ' ' ? QStringLiteral("☐") : QStringLiteral("☑");
            else if (list.ordered)
                mPendingMarker = QString::number(list.next) + list.delimiter;
            else
                mPendingMarker = mLists.size() % 2 == 1 ? QStringLiteral("•") : QStringLiteral("◦");
            // Counts task items as well: in an ordered list from 1 whose second item is a task,
            // the third item shows 3.
            ++list.next;
            break;
        }
        case MD_BLOCK_HR:
            // A rule has no text, so its block is closed at once with length 0 and later text
            // cannot run into it.
            startBlock(RenderedBlock::Kind::rule);
            finishBlock();
            mSpaceBeforeNext = true;
            break;
        case MD_BLOCK_H:
            startBlock(RenderedBlock::Kind::heading);
            mCurrent->headingLevel = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL *>(detail)->level);
            break;
        case MD_BLOCK_CODE: {
            startBlock(RenderedBlock::Kind::code);
            const auto *code = static_cast<MD_BLOCK_CODE_DETAIL *>(detail);
            mCurrent->language = attributeText(code->lang);
            // Numbered from 0 in document order. splitLongBlocks copies the number to the pieces,
            // and RenderedText::codeText joins them by it.
            mCurrent->codeBlock = mCodeBlocks++;
            break;
        }
        case MD_BLOCK_HTML:
        case MD_BLOCK_P:
            startBlock(RenderedBlock::Kind::paragraph);
            break;
        case MD_BLOCK_TABLE:
            startBlock(RenderedBlock::Kind::table);
            // Rows and columns are counted up before use, so starting from -1 makes the head row
            // 0.
            mTableRow = -1;
            mCurrent->columnAlignment.assign(static_cast<MD_BLOCK_TABLE_DETAIL *>(detail)->col_count, Qt::AlignLeft);
            break;
        case MD_BLOCK_TR:
            ++mTableRow;
            mTableColumn = -1;
            // Separators stand between rows and between cells, not before the first: a two by two
            // table of single letters becomes a, tab, b, line break, c, tab, d, with cells at
            // offsets 0, 2, 4 and 6.
            if (mTableRow > 0)
                mOut.text += QLatin1Char('\n');
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD: {
            ++mTableColumn;
            if (mTableColumn > 0)
                mOut.text += QLatin1Char('\t');
            const auto *cell = static_cast<MD_BLOCK_TD_DETAIL *>(detail);
            // The head row decides for the whole column; the bounds check keeps the index inside
            // the list.
            if (mTableRow == 0 && mTableColumn < static_cast<int>(mCurrent->columnAlignment.size()))
                mCurrent->columnAlignment[mTableColumn] = cell->align == MD_ALIGN_CENTER ? Qt::AlignHCenter
                    : cell->align == MD_ALIGN_RIGHT                                    ? Qt::AlignRight
                                                                                       : Qt::AlignLeft;
            // Taken after the tab, so that the separator belongs to no cell.
            mCellStart = mOut.text.size();
            break;
        }
        default:
            break;
        }
        return 0;
    }

    int leaveBlock(MD_BLOCKTYPE type)
    {
        switch (type) {
        case MD_BLOCK_QUOTE:
            --mQuoteDepth;
            mSpaceBeforeNext = true;
            break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            mLists.pop_back();
            if (mLists.empty())
                mSpaceBeforeNext = true;
            break;
        case MD_BLOCK_LI:
            // Closes a tight item's text, which text() opened without a paragraph; when a
            // paragraph has already been closed this does nothing.
            finishBlock();
            // An item without a block leaves its marker unused; kept, it would land on whichever
            // block starts next.
            mPendingMarker.clear();
            break;
        // The length check matters for an empty code block: there the text may end in the
        // separator that startBlock wrote, which lies before the block and must stay.
        case MD_BLOCK_CODE:
            // The line break that ends the last line is not part of what is shown or copied: pasted into
            // a shell, the command waits for Enter.
            if (mCurrent && mOut.text.endsWith(QLatin1Char('\n')) && mOut.text.size() > mCurrent->start)
                mOut.text.chop(1);
            finishBlock();
            break;
        case MD_BLOCK_HTML:
            if (mOut.text.endsWith(QLatin1Char('\n')) && mCurrent && mOut.text.size() > mCurrent->start)
                mOut.text.chop(1);
            finishBlock();
            break;
        case MD_BLOCK_H:
        case MD_BLOCK_P:
        case MD_BLOCK_TABLE:
            finishBlock();
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            mCurrent->cells.push_back(TableCell{mCellStart - mCurrent->start, mOut.text.size() - mCellStart,
                                                mTableRow, mTableColumn});
            break;
        default:
            break;
        }
        return 0;
    }

    // Pushes an entry for each span, styled or not, so that the pop in leaveSpan meets its own
    // partner.
    int enterSpan(MD_SPANTYPE type, void *detail)
    {
        OpenSpan span{type, mOut.text.size(), {}};
        if (type == MD_SPAN_A)
            span.href = linkAddress(attributeText(static_cast<MD_SPAN_A_DETAIL *>(detail)->href));
        else if (type == MD_SPAN_IMG)
            span.href = linkAddress(attributeText(static_cast<MD_SPAN_IMG_DETAIL *>(detail)->src));
        mSpans.push_back(span);
        return 0;
    }

    // Spans close innermost first, so styles of nested spans are stored inner before outer and may
    // overlap.
    int leaveSpan(MD_SPANTYPE type)
    {
        const OpenSpan span = mSpans.back();
        mSpans.pop_back();
        // An image shows as its alternative text, linked to the picture; without one, as its address.
        if (type == MD_SPAN_IMG && mOut.text.size() == span.start)
            mOut.text += span.href;
        if (!mCurrent || mOut.text.size() == span.start)
            return 0;
        // Stays empty for span types without a look of their own: their text is kept, just
        // unstyled.
        std::optional<InlineStyle::Kind> kind;
        switch (type) {
        case MD_SPAN_EM:
            kind = InlineStyle::Kind::emphasis;
            break;
        case MD_SPAN_STRONG:
            kind = InlineStyle::Kind::strong;
            break;
        case MD_SPAN_DEL:
            kind = InlineStyle::Kind::strikethrough;
            break;
        case MD_SPAN_CODE:
            kind = InlineStyle::Kind::code;
            break;
        case MD_SPAN_A:
        case MD_SPAN_IMG:
            kind = InlineStyle::Kind::link;
            break;
        default:
            break;
        }
        if (kind)
            mCurrent->styles.push_back(
                InlineStyle{*kind, span.start - mCurrent->start, mOut.text.size() - span.start, span.href});
        return 0;
    }

    // Text that arrives with no open block, as in a tight list item, opens a paragraph here, which
    // then takes the item's marker.
    int text(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size)
    {
        if (!mCurrent)
            startBlock(RenderedBlock::Kind::paragraph);
        switch (type) {
        case MD_TEXT_NULLCHAR:
            mOut.text += QChar(0xfffd);
            break;
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            // Agents break lines where they mean them, as in comments on a code forge.
            mOut.text += QLatin1Char('\n');
            break;
        case MD_TEXT_ENTITY:
            mOut.text += decodeEntity(fromUtf8(text, size));
            break;
        // md4c uses this type for inline code too; only text in a code block needs its indentation
        // restored.
        case MD_TEXT_CODE:
            if (mCurrent->kind == RenderedBlock::Kind::code) {
                codeText(text, size);
                break;
            }
            mOut.text += fromUtf8(text, size);
            break;
        default:
            mOut.text += fromUtf8(text, size);
            break;
        }
        return 0;
    }

private:
    // The parser hands a code line's indentation over as spaces of its own, tabs expanded; the copy
    // button promises the exact text, so the indentation is taken from the source where it can be.
    void codeText(const MD_CHAR *text, MD_SIZE size)
    {
        // Text quoted from the document points into the source buffer; generated indentation and
        // line breaks point elsewhere. Indentation may come in several parts, so it is added up
        // until other text arrives.
        const bool fromSource = text >= mSourceBegin && text < mSourceEnd;
        if (!fromSource && std::all_of(text, text + size, [](char c) { return c == ' '; })) {
            mPendingIndent += static_cast<int>(size);
            return;
        }
        if (fromSource && mPendingIndent > 0) {
            const char *lineStart = text;
            while (lineStart > mSourceBegin && lineStart[-1] != '\n')
                --lineStart;
            // Steps back over the blanks before the text, stopping at the line's start or at a
            // character such as a quote's '>'.
            const char *run = text;
            while (run > lineStart && (run[-1] == ' ' || run[-1] == '\t'))
                --run;
            // What the fence's own indentation took from the start of the run, in columns.
            const int runStart = static_cast<int>(run - lineStart);
            // With a fence indented by 2 and a line indented by 4 spaces, md4c reports 2 columns:
            // strip is 4 - 0 - 2 = 2, and the loop skips two of the four spaces.
            int strip = columnsOf(run, text, runStart) - runStart - mPendingIndent;
            const char *kept = run;
            int column = runStart;
            while (strip > 0 && kept < text) {
                const int next = columnsOf(kept, kept + 1, column);
                strip -= next - column;
                column = next;
                ++kept;
            }
            // A tab can straddle the cut: under a fence indented by 2, a line starting with a tab
            // has strip 2, but the tab spans 4 columns and leaves -2. No source text matches then,
            // so the reported columns are written as spaces.
            mOut.text += strip == 0 ? fromUtf8(kept, static_cast<MD_SIZE>(text - kept))
                                    : QString(mPendingIndent, QLatin1Char(' '));
            // Cleared so that the append below, meant for blank lines, does not write the
            // indentation twice.
            mPendingIndent = 0;
        }
        // A line of nothing but indentation.
        mOut.text += QString(std::exchange(mPendingIndent, 0), QLatin1Char(' '));
        mOut.text += fromUtf8(text, size);
    }

    struct List {
        bool ordered = false;
        int next = 1;
        QChar delimiter = QLatin1Char('.');
    };
    // Here start counts from the beginning of the whole text, unlike in InlineStyle.
    struct OpenSpan {
        MD_SPANTYPE type;
        qsizetype start;
        QString href;
    };

    void startBlock(RenderedBlock::Kind kind)
    {
        if (mCurrent)
            finishBlock();
        // Written after the previous block's length is fixed and before the new start is read, so
        // the break belongs to neither: "Hi" and "Yo" give blocks at 0 and 3, both of length 2.
        if (!mOut.blocks.empty())
            mOut.text += QLatin1Char('\n');
        RenderedBlock block;
        block.kind = kind;
        block.start = mOut.text.size();
        block.listDepth = static_cast<int>(mLists.size());
        block.quoteDepth = mQuoteDepth;
        // Taken and emptied in one step, so that an item's later blocks carry no marker.
        block.marker = std::exchange(mPendingMarker, QString());
        // The first block has no gap above. Outside lists later blocks get one; inside a list only
        // when mSpaceBeforeNext asks for it.
        block.spaceBefore = !mOut.blocks.empty() && (mSpaceBeforeNext || mLists.empty());
        mSpaceBeforeNext = false;
        mOut.blocks.push_back(std::move(block));
        // Set anew after each push_back, which may move the blocks in memory.
        mCurrent = &mOut.blocks.back();
    }

    void finishBlock()
    {
        if (!mCurrent)
            return;
        mCurrent->length = mOut.text.size() - mCurrent->start;
        mCurrent = nullptr;
    }

    const char *mSourceBegin;
    const char *mSourceEnd;
    // Columns of generated indentation not yet written.
    int mPendingIndent = 0;
    RenderedText mOut;
    RenderedBlock *mCurrent = nullptr; // the block text goes into
    std::vector<List> mLists;
    std::vector<OpenSpan> mSpans;
    QString mPendingMarker;
    int mQuoteDepth = 0;
    bool mSpaceBeforeNext = false;
    int mCodeBlocks = 0;
    int mTableRow = -1;
    int mTableColumn = -1;
    qsizetype mCellStart = 0;
};

RenderedText parse(QStringView markdown)
{
    // Needs a name of its own: the builder and md4c point into these bytes until parsing ends.
    const QByteArray utf8 = markdown.toUtf8();
    Builder builder(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // Zeroed, so that abi_version is 0, as md4c requires, and the unused debug callback is null.
    MD_PARSER parser{};
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;
    // Lambdas without captures convert to the C function pointers md4c takes; the builder travels
    // in the user pointer.
    parser.enter_block = [](MD_BLOCKTYPE type, void *detail, void *user) {
        return static_cast<Builder *>(user)->enterBlock(type, detail);
    };
    parser.leave_block = [](MD_BLOCKTYPE type, void *, void *user) { return static_cast<Builder *>(user)->leaveBlock(type); };
    parser.enter_span = [](MD_SPANTYPE type, void *detail, void *user) {
        return static_cast<Builder *>(user)->enterSpan(type, detail);
    };
    parser.leave_span = [](MD_SPANTYPE type, void *, void *user) { return static_cast<Builder *>(user)->leaveSpan(type); };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *user) {
        return static_cast<Builder *>(user)->text(type, text, size);
    };
    md_parse(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), &parser, &builder);
    return builder.take();
}

} // namespace

RenderedText renderMarkdown(QStringView markdown)
{
    return parse(markdown);
}

RenderedText renderStreamingMarkdown(QStringView markdown)
{
    // Without a line break lastIndexOf gives -1, so the line starts at 0 and the whole text counts
    // as unfinished.
    const qsizetype lineStart = markdown.lastIndexOf(QLatin1Char('\n')) + 1;
    if (lineStart == markdown.size())
        return parse(markdown);
    // A closing fence still lacking its line break also leaves code as the last block, so it is
    // not shown as text.
    RenderedText whole = parse(markdown);
    // Inside an open fence the unfinished line is code already.
    if (!whole.blocks.empty() && whole.blocks.back().kind == RenderedBlock::Kind::code)
        return whole;
    RenderedText rendered = parse(markdown.first(lineStart));
    const QStringView unfinished = markdown.sliced(lineStart);
    if (!rendered.blocks.empty())
        rendered.text += QLatin1Char('\n');
    // The start is read after the separator and before the line is appended: "A" followed by "fo"
    // gives a block at 2 with length 2.
    rendered.blocks.push_back(RenderedBlock{.start = rendered.text.size(), .length = unfinished.size()});
    rendered.text += unfinished;
    return rendered;
}
