/*
 * Stacks two pages, a progress row and a read-only text view, and uses the current page as its
 * only record of state: showOutput switches to the text, while showError stays on the progress
 * row. Cancelling sets a flag behind a shared pointer, so whoever holds a copy can still read it
 * after the box is deleted. Whoever lays the box out asks heightFor, and asks again after
 * heightChanged.
 */
#include "screens/conversation/tool_output_box.h"

#include "screens/conversation/event_list_style.h"
#include "theme/maltrove_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

// A full output is capped at this many lines on screen; the rest scrolls inside the box.
constexpr int visibleLines = 16;

} // namespace

ToolOutputBox::ToolOutputBox(QWidget *parent) : QFrame(parent), mStack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("toolOutputBox"));
    mProgressPage = new QWidget(this);
    auto *progressRow = new QHBoxLayout(mProgressPage);
    progressRow->setContentsMargins(0, 4, 0, 4);
    mProgressLabel = new QLabel(QStringLiteral("正在读取完整输出…"), mProgressPage);
    mProgress = new QProgressBar(mProgressPage);
    mProgress->setRange(0, 100);
    mProgress->setTextVisible(false);
    mProgress->setMaximumHeight(6);
    mProgress->setAccessibleName(QStringLiteral("读取进度"));
    mCancel = new QPushButton(QStringLiteral("取消"), mProgressPage);
    progressRow->addWidget(mProgressLabel);
    progressRow->addWidget(mProgress, 1);
    progressRow->addWidget(mCancel);
    // The flag is set before the signal goes out, so a slot that deletes the box finds the reading
    // already cancelled.
    connect(mCancel, &QPushButton::clicked, this, [this] {
        *mCancelled = true;
        Q_EMIT cancelRequested();
    });

    mText = new QPlainTextEdit(this);
    mText->setReadOnly(true);
    // Without wrapping each text block is one line on screen, which heightFor relies on when it
    // counts blocks.
    mText->setLineWrapMode(QPlainTextEdit::NoWrap);
    mText->setAccessibleName(QStringLiteral("完整输出"));
    mText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mText->setFont(EventListStyle::fromTheme(currentTheme(), 0).code);
    // The first page added becomes the current one, so the box starts out loading.
    mStack->addWidget(mProgressPage);
    mStack->addWidget(mText);
}

ToolOutputBox::~ToolOutputBox()
{
    // A reading still under way stops after its page.
    *mCancelled = true;
}

bool ToolOutputBox::loading() const
{
    return mStack->currentWidget() == mProgressPage;
}

void ToolOutputBox::setProgress(double fraction)
{
    // Fractions outside 0 to 1 are clamped before rounding: 0.456 shows 46, 1.2 shows 100.
    const int percent = static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100));
    mProgress->setValue(percent);
    mProgressLabel->setText(QStringLiteral("正在读取完整输出… %1%").arg(percent));
}

void ToolOutputBox::showOutput(const QString &text)
{
    // Taken again because the theme may have changed since construction.
    mText->setFont(EventListStyle::fromTheme(currentTheme(), 0).code);
    mText->setPlainText(text);
    mStack->setCurrentWidget(mText);
    Q_EMIT heightChanged();
}

void ToolOutputBox::showError(const QString &message)
{
    // The progress page stays current, so loading() remains true and the height is still that of
    // the row. The button keeps its connection: under its new label it emits cancelRequested as
    // before.
    mProgress->hide();
    mCancel->setText(QStringLiteral("收起"));
    mProgressLabel->setText(message);
    Q_EMIT heightChanged();
}

int ToolOutputBox::heightFor(int) const
{
    if (loading())
        return mProgressPage->sizeHint().height();
    // An empty text counts as one line, 3 lines stay 3, and 200 are capped at 16.
    const int lines = std::clamp(mText->blockCount(), 1, visibleLines);
    const QFontMetrics metrics(mText->font());
    const int frame = 2 * mText->frameWidth() + static_cast<int>(2 * mText->document()->documentMargin());
    const QScrollBar *bar = mText->horizontalScrollBar();
    // The horizontal bar's height is reserved even when no line is long enough to need it, so a
    // bar that appears does not cover the last line.
    return lines * metrics.lineSpacing() + frame + bar->sizeHint().height();
}
