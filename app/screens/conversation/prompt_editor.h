#pragma once

#include "core/editable_text.h"

#include <QPlainTextEdit>
#include <QPointer>

struct SessionSummary;

// The prompt input's label: "更正输入" while an execution runs (the text goes to it as a correction),
// "输入" when the session can start one, "只读历史" otherwise.
QString promptInputLabel(const SessionSummary &summary);

// Replaces the selection of `text` (or, without one, appends) by `inserted` and leaves a collapsed caret
// right after it. Positions are UTF-16 units.
void insertTextAtPromptSelection(EditableText &text, const QString &inserted);

// The multi-line prompt editor. It keeps its text and selection in step with an EditableText both ways,
// and is one line high when empty, growing with its lines up to a maximum before it scrolls.
class PromptEditor : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit PromptEditor(QWidget *parent = nullptr);

    // Binds the editor to `text` (none: an empty editor bound to nothing). Rebinding to the bound text
    // does nothing, so that a rebuild keeps the caret and the undo history.
    void bind(EditableText *text);
    EditableText *boundText() const { return mBound; }

    void setMaximumLines(int lines);
    int maximumLines() const { return mMaximumLines; }
    // The lines the editor is high enough for now.
    int shownLines() const;

    // The editor's text as the bound state holds it: line and paragraph breaks as "\n", every other
    // character kept (no space in place of a no-break space).
    QString currentText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void writeToBound();
    void writeSelectionToBound();
    void showBoundText();
    void showBoundSelection();
    void updateHeight();

    QPointer<EditableText> mBound;
    QList<QMetaObject::Connection> mBindings;
    bool mShowingBound = false; // the editor is being changed to match the bound state
    int mMaximumLines = 5;
    int mShownLines = 1;
};
