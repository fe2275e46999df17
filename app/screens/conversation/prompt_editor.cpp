/*
 * Keeps a plain text editor and an EditableText equal in both directions. Typing and caret moves
 * go through writeToBound and writeSelectionToBound into the bound object; changes of that object
 * come back through showBoundText and showBoundSelection. mShowingBound is set while the editor is
 * changed from the bound side, so that the signals this causes are not written back as if the user
 * had typed. The height is fixed and worked out by updateHeight, which runs again when the layout,
 * the size, the font, the style or the line limit changes.
 */
#include "screens/conversation/prompt_editor.h"

#include "api/session_summary.h"
#include "core/editable_text.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

TextSelection selectionOf(const QTextCursor &cursor)
{
    return {cursor.anchor(), cursor.position()};
}

} // namespace

QString promptInputLabel(const SessionSummary &summary)
{
    // Asked first, so a running execution gives the correction label even when canStartExecution
    // is set too.
    if (summary.hasRunningExecution())
        return QStringLiteral("更正输入");
    if (summary.canStartExecution)
        return QStringLiteral("输入");
    return QStringLiteral("只读历史");
}

void insertTextAtPromptSelection(EditableText &text, const QString &inserted)
{
    const QString &current = text.text();
    const qsizetype length = current.size();
    const TextSelection selection = text.selection();
    // Both ends stay at the length when the selection is invalid, which turns the replacement into
    // an append.
    qsizetype a = length;
    qsizetype b = length;
    if (selection.isValid()) {
        a = std::clamp<qsizetype>(selection.start, 0, length);
        b = std::clamp<qsizetype>(selection.end, 0, length);
    }
    // A selection made backwards has its start after its end. With "hello", a selection from 4 to
    // 1 and "XY" inserted, from is 1 and to is 4: the text becomes "hXYo" with the caret at 3.
    const qsizetype from = std::min(a, b);
    const qsizetype to = std::max(a, b);
    QString replaced = current.left(from) + inserted + current.mid(to);
    text.setValue(replaced, TextSelection::collapsed(from + inserted.size()));
}

PromptEditor::PromptEditor(QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, &PromptEditor::writeToBound);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &PromptEditor::writeSelectionToBound);
    connect(this, &QPlainTextEdit::selectionChanged, this, &PromptEditor::writeSelectionToBound);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &PromptEditor::updateHeight);
    updateHeight();
}

void PromptEditor::bind(EditableText *text)
{
    if (text == mBound)
        return;
    // Dropped before the new object is connected, so that only one object at a time drives the
    // editor.
    for (const QMetaObject::Connection &binding : std::as_const(mBindings))
        disconnect(binding);
    mBindings.clear();
    mBound = text;
    {
        const QSignalBlocker quiet(this);
        mShowingBound = true;
        setPlainText(text ? text->text() : QString());
        mShowingBound = false;
    }
    if (text) {
        mBindings << connect(text, &EditableText::textChanged, this, &PromptEditor::showBoundText);
        mBindings << connect(text, &EditableText::selectionChanged, this, &PromptEditor::showBoundSelection);
        QTextCursor caret = textCursor();
        caret.movePosition(QTextCursor::End);
        setTextCursor(caret);
        showBoundSelection();
    }
    updateHeight();
}

QString PromptEditor::currentText() const
{
    // The raw text marks breaks with separator characters. Each is replaced one for one, so an
    // index into the result is also a cursor position in the document; showBoundText relies on
    // that.
    QString text = document()->toRawText();
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return text;
}

void PromptEditor::writeToBound()
{
    if (mShowingBound || !mBound)
        return;
    mBound->setValue(currentText(), selectionOf(textCursor()));
}

void PromptEditor::writeSelectionToBound()
{
    if (mShowingBound || !mBound)
        return;
    mBound->setSelection(selectionOf(textCursor()));
}

void PromptEditor::showBoundText()
{
    if (!mBound)
        return;
    // Only the part that differs is replaced, as one edit: typing elsewhere keeps its place and the
    // change can be undone.
    const QString shown = currentText();
    const QString &wanted = mBound->text();
    if (shown == wanted)
        return;
    // From "abcd" to "abXcd" the common prefix is 2 and the common suffix 2, so "X" is inserted at
    // 2 and nothing is removed.
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(shown.size(), wanted.size());
    while (prefix < shorter && shown[prefix] == wanted[prefix])
        ++prefix;
    // The suffix may not reach into the prefix. From "aa" to "aaa" the prefix takes 2, which
    // leaves 0 for the suffix, and one "a" is inserted at 2; unlimited, the edit would run from 2
    // back to 0.
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && shown[shown.size() - 1 - suffix] == wanted[wanted.size() - 1 - suffix])
        ++suffix;
    mShowingBound = true;
    QTextCursor edit(document());
    edit.setPosition(static_cast<int>(prefix));
    edit.setPosition(static_cast<int>(shown.size() - suffix), QTextCursor::KeepAnchor);
    edit.insertText(wanted.mid(prefix, wanted.size() - prefix - suffix));
    mShowingBound = false;
    // Only now, as positions are clamped to the document and the new text may be longer than the
    // old.
    showBoundSelection();
}

void PromptEditor::showBoundSelection()
{
    if (!mBound)
        return;
    const TextSelection selection = mBound->selection();
    if (!selection.isValid())
        return;
    // The count includes the closing paragraph separator, so the last caret position is one less:
    // 0 in an empty document.
    const int end = document()->characterCount() - 1;
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::clamp(static_cast<int>(selection.start), 0, end));
    cursor.setPosition(std::clamp(static_cast<int>(selection.end), 0, end), QTextCursor::KeepAnchor);
    if (cursor.anchor() == textCursor().anchor() && cursor.position() == textCursor().position())
        return;
    mShowingBound = true;
    setTextCursor(cursor);
    mShowingBound = false;
}

void PromptEditor::setMaximumLines(int lines)
{
    // At least 1, which also keeps the bounds of the clamp in updateHeight in order.
    mMaximumLines = std::max(1, lines);
    updateHeight();
}

int PromptEditor::shownLines() const
{
    return mShownLines;
}

void PromptEditor::updateHeight()
{
    // Wrapped lines as the plain text layout counts them; it lays blocks out as they change.
    qreal lineHeight = fontMetrics().lineSpacing();
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && lines < mMaximumLines; block = block.next()) {
        // A block without laid out lines still takes one. With a maximum of 5, blocks of 2 and 4
        // lines add up to 6 and are cut to 5 below.
        const int count = std::max(1, block.lineCount());
        if (block == document()->begin() && blockBoundingRect(block).height() > 0)
            lineHeight = blockBoundingRect(block).height() / count;
        lines += count;
    }
    mShownLines = std::clamp(lines, 1, mMaximumLines);
    const QMargins margins = contentsMargins();
    setFixedHeight(static_cast<int>(std::ceil(mShownLines * lineHeight + 2 * document()->documentMargin()))
                   + margins.top() + margins.bottom());
}

void PromptEditor::resizeEvent(QResizeEvent *event)
{
    // The base class goes first because it wraps the text to the new width, and the line counts
    // are read from that.
    QPlainTextEdit::resizeEvent(event);
    updateHeight();
}

void PromptEditor::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateHeight();
}
