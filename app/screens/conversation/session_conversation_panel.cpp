/*
 * Shows one session's conversation: header, notice about older events, event list or placeholder,
 * and the footer with images and prompt. The constructor builds and wires the widgets once; from
 * then on setInputs takes the whole state, compares it with the last one and refreshes what
 * depends on it. User actions leave through callbacks in mInputs that are looked up when they are
 * needed, so the wiring survives every change of inputs. Loading a tool output and pasting are
 * coroutines, and since widgets can go while they wait, they check guarded pointers afterwards.
 * Image reads are counted per session in mImageReads, from which showImageStrip decides on the
 * converting hint.
 */
#include "screens/conversation/session_conversation_panel.h"

#include "core/detached_task.h"
#include "core/editable_text.h"
#include "screens/conversation/conversation_find_bar.h"
#include "screens/conversation/conversation_live_activity_status.h"
#include "screens/conversation/event_list_view.h"
#include "screens/conversation/pending_chat_image_strip.h"
#include "screens/conversation/prompt_editor.h"
#include "screens/conversation/status_pill.h"
#include "screens/conversation/tool_output_box.h"
#include "screens/session_labels.h"
#include "session/session_event_texts.h"
#include "theme/maltrove_style.h"
#include "theme/material_icons.h"
#include "widgets/divider.h"
#include "widgets/elided_label.h"
#include "widgets/outlined_text_field.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString sendText()
{
    return QStringLiteral("发送");
}

// A text paste or a small image is answered at once: the converting hint waits this long, so it never flashes.
constexpr std::chrono::milliseconds convertingHintDelay(150);

} // namespace

SessionConversationPanel::SessionConversationPanel(QWidget *parent)
    : QWidget(parent),
      mHeader(new QWidget(this)),
      mHeaderDivider(new Divider(this)),
      mTitle(new ElidedLabel(mHeader)),
      mSubtitle(new ElidedLabel(mHeader)),
      mStatusPill(new StatusPill(mHeader)),
      mOlderEventsBar(new QWidget(this)),
      mOlderEventsLabel(new QLabel(mOlderEventsBar)),
      mOlderEventsRetry(new QPushButton(QStringLiteral("重试"), mOlderEventsBar)),
      mEventArea(new QStackedWidget(this)),
      mEmptyLabel(new QLabel(QStringLiteral("暂无输出"), mEventArea)),
      mEventList(new EventListView(mEventArea)),
      mActivity(new ConversationLiveActivityStatus),
      mFindBar(new ConversationFindBar(mEventArea)),
      mFooter(new QWidget(this)),
      mImageStrip(new PendingChatImageStrip(mFooter)),
      mImageGap(new QWidget(mFooter)),
      mPromptEditor(new PromptEditor),
      mPromptField(new OutlinedTextField(mPromptEditor, mFooter)),
      mSendIconButton(new QToolButton(mFooter)),
      mSendButton(
          new QPushButton(materialIcon(QStringLiteral("send"), &m3::ColorScheme::onPrimary), sendText(), mFooter))
{
    setTextStyle(mTitle, TextStyleRole::titleMedium);
    setTextStyle(mSubtitle, TextStyleRole::bodySmall);
    setTextColorRole(mSubtitle, TextColorRole::onSurfaceVariant);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(mTitle);
    titles->addWidget(mSubtitle);
    auto *headerRow = new QHBoxLayout(mHeader);
    headerRow->setContentsMargins(16, 10, 16, 10);
    headerRow->setSpacing(12);
    headerRow->addLayout(titles, 1);
    headerRow->addWidget(mStatusPill, 0, Qt::AlignVCenter);

    setTextStyle(mOlderEventsLabel, TextStyleRole::bodySmall);
    setTextColorRole(mOlderEventsLabel, TextColorRole::onSurfaceVariant);
    mOlderEventsLabel->setWordWrap(true);
    setButtonVariant(mOlderEventsRetry, ButtonVariant::text);
    connect(mOlderEventsRetry, &QPushButton::clicked, this, [this] {
        if (mInputs.services.retryOlderEvents)
            mInputs.services.retryOlderEvents(mInputs.summary.sessionId);
    });
    auto *olderRow = new QHBoxLayout(mOlderEventsBar);
    olderRow->setContentsMargins(16, 4, 16, 4);
    olderRow->setSpacing(8);
    olderRow->addWidget(mOlderEventsLabel, 1);
    olderRow->addWidget(mOlderEventsRetry, 0, Qt::AlignVCenter);
    mOlderEventsBar->hide();

    mEmptyLabel->setAlignment(Qt::AlignCenter);
    setTextStyle(mEmptyLabel, TextStyleRole::bodyMedium);
    setTextColorRole(mEmptyLabel, TextColorRole::onSurfaceVariant);
    // The find bar is a child of this stack but not one of its pages: it floats over the current
    // page and is placed by hand in placeFindBar.
    mEventArea->addWidget(mEventList);
    mEventArea->addWidget(mEmptyLabel);
    mEventList->setFooter(mActivity);

    // The filter sees the keys before the editor does, so that Enter can send and Ctrl+V can paste
    // an image.
    mPromptEditor->installEventFilter(this);
    mSendIconButton->setIcon(materialIcon(QStringLiteral("send"), &m3::ColorScheme::onPrimary));
    mSendIconButton->setIconSize(QSize(24, 24));
    setButtonVariant(mSendIconButton, ButtonVariant::filledIcon);
    setButtonVariant(mSendButton, ButtonVariant::filled);
    mSendButton->setIconSize(QSize(18, 18));
    for (QAbstractButton *button :
         {static_cast<QAbstractButton *>(mSendIconButton), static_cast<QAbstractButton *>(mSendButton)}) {
        button->setToolTip(sendText());
        button->setAccessibleName(sendText());
        connect(button, &QAbstractButton::clicked, this, [this] {
            if (canSend() && mInputs.onSend)
                mInputs.onSend();
        });
    }
    mImageGap->setFixedHeight(8);

    auto *inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    // Bottom alignment keeps the buttons beside the last line while the field grows upwards with
    // its text.
    inputRow->addWidget(mPromptField, 1, Qt::AlignBottom);
    inputRow->addWidget(mSendIconButton, 0, Qt::AlignBottom);
    inputRow->addWidget(mSendButton, 0, Qt::AlignBottom);
    auto *footer = new QVBoxLayout(mFooter);
    footer->setSpacing(0);
    footer->addWidget(mImageStrip);
    footer->addWidget(mImageGap);
    footer->addLayout(inputRow);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(mHeader);
    column->addWidget(mHeaderDivider);
    column->addWidget(mOlderEventsBar);
    column->addWidget(mEventArea, 1);
    column->addWidget(new Divider(this));
    column->addWidget(mFooter);

    // Only the panel holding the keyboard answers, so that each tile finds in its own conversation.
    auto *find = new QShortcut(QKeySequence::Find, this, this, &SessionConversationPanel::openFind);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(mFindBar, &ConversationFindBar::textChanged, mEventList, &EventListView::setFindText);
    connect(mFindBar, &ConversationFindBar::nextRequested, mEventList, &EventListView::findNext);
    connect(mFindBar, &ConversationFindBar::previousRequested, mEventList, &EventListView::findPrevious);
    connect(mFindBar, &ConversationFindBar::closeRequested, this, &SessionConversationPanel::closeFind);
    connect(mEventList, &EventListView::findResultsChanged, this,
            [this] { mFindBar->showResults(mEventList->search()); });
    // No layout holds the find bar, so it has to be moved when this area changes its size.
    mEventArea->installEventFilter(this);
    connect(mEventList, &EventListView::linkActivated, this, [this](const QUrl &url) {
        if (mInputs.services.openLink)
            mInputs.services.openLink(url);
    });
    connect(mEventList, &EventListView::rawTextRequested, this, [this](bool raw) {
        if (mInputs.services.setRawMessageText)
            mInputs.services.setRawMessageText(raw);
    });
    connect(mEventList, &EventListView::toolOutputRequested, this,
            [this](const ToolOutputRequest &request, ToolOutputBox *box) {
                startDetached(loadToolOutput(request, QPointer(box)));
            });

    // Hidden until showImageStrip finds something to show.
    mImageStrip->hide();
    mImageGap->hide();
    applyDensity();
    mEventList->scheduleTailScroll();
}

SessionConversationPanel::~SessionConversationPanel() = default;

// The parameters are taken by value because the coroutine outlives the call that starts it;
// references to the signal's arguments would dangle after the first wait.
QCoro::Task<> SessionConversationPanel::loadToolOutput(ToolOutputRequest request, QPointer<ToolOutputBox> box)
{
    if (!box)
        co_return;
    if (!mInputs.services.loadToolOutput) {
        box->showError(QStringLiteral("无法读取完整输出"));
        co_return;
    }
    // Captures the guarded box and not the panel, so a progress report that arrives after the box
    // has gone does nothing.
    const ToolOutputProgress progress = [box](double fraction) {
        if (box)
            box->setProgress(fraction);
    };
    const ToolOutputResult result = co_await mInputs.services.loadToolOutput(request, progress, box->cancelFlag());
    // Folded, or the panel went, meanwhile: the text is dropped.
    if (!box)
        co_return;
    // From here on only the result and the box are used, no member of the panel. A result with
    // neither text nor error leaves the box as it is.
    if (result.text)
        box->showOutput(*result.text);
    else if (result.error)
        box->showError(*result.error);
}

// Gives the button that applyDensity shows. Both exist all the time and are enabled together in
// showControls.
QAbstractButton *SessionConversationPanel::sendButton() const
{
    return mInputs.compact ? static_cast<QAbstractButton *>(mSendIconButton)
                           : static_cast<QAbstractButton *>(mSendButton);
}

// A running execution does not prevent sending, since the text then goes to it as a correction;
// only the busy state, or a session that neither runs nor can start, does.
bool SessionConversationPanel::canSend() const
{
    return !mInputs.busy && (mInputs.summary.canStartExecution || mInputs.summary.hasRunningExecution());
}

// An execution that is already stopping still counts as running for canSend, but it is not offered
// to be stopped a second time.
bool SessionConversationPanel::canStop() const
{
    return !mInputs.busy && mInputs.summary.hasRunningExecution()
        && mInputs.summary.currentExecutionStatus != u"stopping";
}

void SessionConversationPanel::setInputs(SessionConversationInputs inputs)
{
    // Null lists are replaced by empty ones here, once, because showActivity and showImageStrip
    // dereference them without asking.
    if (!inputs.events)
        inputs.events = emptySessionEventList();
    if (!inputs.pendingImages)
        inputs.pendingImages = emptyPendingChatImageList();
    // All comparisons come before the move, while mInputs still holds the previous state. The
    // first call counts as a change of everything, even when the new inputs equal the defaults.
    const bool first = !mHasInputs;
    const bool sessionChanged = first || inputs.summary.sessionId != mInputs.summary.sessionId;
    const bool eventsChanged = first || inputs.events != mInputs.events;
    const bool summaryChanged = first || !(inputs.summary == mInputs.summary);
    const bool densityChanged = first || inputs.compact != mInputs.compact || inputs.showHeader != mInputs.showHeader;
    const bool imagesChanged = first || inputs.pendingImages != mInputs.pendingImages;
    mInputs = std::move(inputs);
    mHasInputs = true;

    if (densityChanged)
        applyDensity();
    // Without the service the answer is false, so messages are shown formatted rather than raw.
    mEventList->setRawText(mInputs.services.rawMessageText && mInputs.services.rawMessageText());
    mEventList->setStreaming(mInputs.summary.hasRunningExecution());
    // Another session in the same place starts at its end.
    if (sessionChanged)
        mEventList->setFollowTail(true);
    // Another session's list is shown at once; the same session's newer lists are paced to frames and
    // keep the list at its end while it follows it.
    if (sessionChanged)
        mEventList->setEvents(mInputs.events);
    else if (eventsChanged)
        mEventList->followEvents(mInputs.events);
    if (summaryChanged)
        showSummary();
    // Called every time at no cost: for the object already bound it returns at once and leaves
    // caret and undo history alone.
    mPromptEditor->bind(mInputs.promptController);
    if (imagesChanged || densityChanged)
        mImageStrip->setImages(mInputs.pendingImages, mInputs.compact);
    // A change of session alone matters here too, because the converting hint belongs to the
    // session whose image is being read.
    if (imagesChanged || densityChanged || sessionChanged)
        showImageStrip();
    // Functions cannot be compared for equality, so the callbacks are handed on at every call
    // instead of on change.
    mImageStrip->setRemoveAction(mInputs.onRemoveImage);
    mActivity->setAction(mInputs.onStop);
    // These three run unconditionally: they depend on values such as busy, now and olderEvents,
    // which none of the flags above covers. Each works from the current inputs.
    showControls();
    showActivity();
    showOlderEvents();
    if (sessionChanged)
        mEventList->scheduleTailScroll();
    mActivity->syncOpacityAnimation();
}

void SessionConversationPanel::applyDensity()
{
    // The constructor calls this as well, before any inputs have come, and then gets the default
    // values.
    const bool compact = mInputs.compact;
    mHeader->setVisible(mInputs.showHeader);
    mHeaderDivider->setVisible(mInputs.showHeader);
    mFooter->layout()->setContentsMargins(compact ? QMargins(8, 8, 8, 8) : QMargins(16, 12, 16, 16));
    mPromptEditor->setMaximumLines(compact ? 3 : 5);
    mSendIconButton->setVisible(compact);
    mSendButton->setVisible(!compact);
    mEventList->setCompact(compact);
}

void SessionConversationPanel::showSummary()
{
    const SessionSummary &summary = mInputs.summary;
    mTitle->setText(sessionDisplayTitle(summary));
    mSubtitle->setText(sessionProjectAndModelLabel(summary));
    // Without a label the pill is only hidden and keeps its last status, which is replaced before
    // it shows again.
    const std::optional<QString> status = sessionHeaderExecutionLabel(summary);
    mStatusPill->setVisible(status.has_value());
    if (status)
        mStatusPill->setStatus(summary.canStartExecution, *status);
    mPromptField->setLabelText(promptInputLabel(summary));
    mPromptEditor->setAccessibleName(promptInputLabel(summary));
    updateTitleWidth();
}

void SessionConversationPanel::showControls()
{
    const bool enabled = canSend();
    // The icon button need not be asked, as it is set together with the other two below. Returning
    // early also keeps the focus handling to real changes.
    if (enabled == mPromptField->isEnabled() && enabled == mSendButton->isEnabled())
        return;
    // A prompt being typed in gets the keyboard back when it is enabled again after a busy moment, unless
    // the user has gone elsewhere meanwhile.
    if (!enabled && mPromptEditor->hasFocus())
        mRefocusPrompt = true;
    // Disabling a widget takes the keyboard from it, so the focus had to be noted above, before
    // this line.
    mPromptField->setEnabled(enabled);
    mSendIconButton->setEnabled(enabled);
    mSendButton->setEnabled(enabled);
    // The wish is used up whether or not it is granted. With the focus nowhere or on a widget
    // inside this panel the prompt takes it; with the focus in another panel it stays there.
    if (enabled && mRefocusPrompt) {
        mRefocusPrompt = false;
        const QWidget *focused = QApplication::focusWidget();
        if (!focused || isAncestorOf(focused))
            mPromptEditor->setFocus(Qt::OtherFocusReason);
    }
}

void SessionConversationPanel::showActivity()
{
    const bool running = mInputs.summary.hasRunningExecution();
    // When nothing runs, the status is left as it was, since the footer that shows it is hidden
    // below.
    if (running) {
        mActivity->setStatus(sessionActivityText(*mInputs.events, mInputs.runningSince, mInputs.now), canStop());
    }
    mEventList->setFooterShown(running);
    // The activity line is the footer of the list, so a running execution needs the list on show
    // even before its first entry; the placeholder would hide it.
    const bool empty = !mEventList->hasEntries() && !running;
    mEventArea->setCurrentWidget(empty ? static_cast<QWidget *>(mEmptyLabel) : mEventList);
}

void SessionConversationPanel::showOlderEvents()
{
    const std::optional<OlderSessionEvents> &older = mInputs.olderEvents;
    if (older) {
        const QString text = olderSessionEventsText(*older);
        if (mOlderEventsLabel->text() != text)
            mOlderEventsLabel->setText(text);
        mOlderEventsRetry->setVisible(older->failure.has_value());
    }
    // Equal values mean that the bar is in the wrong state: hidden with a notice to show, or shown
    // with none. isHidden tells the bar's own setting, whereas isVisible would be false whenever
    // the panel itself is not on screen.
    if (mOlderEventsBar->isHidden() == older.has_value())
        mOlderEventsBar->setVisible(older.has_value());
}

void SessionConversationPanel::updateTitleWidth()
{
    // The title takes at most 70 % of the row, leaving room for the status.
    const QMargins margins = mHeader->layout()->contentsMargins();
    // A header 432 wide with margins of 16 leaves 400, so the title gets 280. Before the first
    // layout the width can be smaller than the margins, and the lower bound of 1 keeps the maximum
    // from turning negative.
    mTitle->setMaximumWidth(std::max(1, (mHeader->width() - margins.left() - margins.right()) * 7 / 10));
}

void SessionConversationPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateTitleWidth();
}

void SessionConversationPanel::openFind()
{
    // Read before open() shows the bar. Pressing the shortcut again while it is open does not
    // start the search anew, so the current results stay.
    const bool wasOpen = mFindBar->isVisible();
    placeFindBar();
    mFindBar->open();
    if (!wasOpen) {
        // The text kept from the last time is searched again.
        mEventList->setFindText(mFindBar->field()->text());
        mFindBar->showResults(mEventList->search());
    }
}

void SessionConversationPanel::closeFind()
{
    // Has to be read before hiding, which takes the focus away from the field. The list gets the
    // keyboard only if the bar had it.
    const bool hadFocus = mFindBar->isAncestorOf(QApplication::focusWidget());
    mFindBar->hide();
    mEventList->setFindText(QString());
    if (hadFocus)
        mEventList->setFocus(Qt::OtherFocusReason);
}

void SessionConversationPanel::placeFindBar()
{
    // At the top right of the entries, clear of the scroll bar.
    const int margin = 8;
    // With a size hint of 300 in an area 800 wide, the bar is 380 wide and starts at 400, which
    // leaves 20 free on the right. In an area 300 wide it shrinks to 272.
    const int width = std::min(mFindBar->sizeHint().width() + 80, mEventArea->width() - 2 * margin - 12);
    const int height = mFindBar->sizeHint().height();
    // In an area narrower than 28 the width comes out negative, and the bar is given 0 instead.
    mFindBar->setGeometry(mEventArea->width() - width - margin - 12, margin, std::max(width, 0), height);
}

bool SessionConversationPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The resize is only observed here and still goes on to the area. A closed bar is skipped, as
    // openFind places it anew.
    if (watched == mEventArea && event->type() == QEvent::Resize && mFindBar->isVisible())
        placeFindBar();
    if (watched == mPromptEditor && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease))
        return handlePromptInputKey(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

// Returning true keeps the key from the editor. Presses, auto-repeats and releases all come here,
// but only the first press acts; the others are swallowed, so holding Enter sends once and holding
// Ctrl+V pastes once.
bool SessionConversationPanel::handlePromptInputKey(QKeyEvent *event)
{
    const bool keyDown = event->type() == QEvent::KeyPress && !event->isAutoRepeat();
    if (event->key() == Qt::Key_V && (event->modifiers() & Qt::ControlModifier)) {
        // When nothing can be sent the key is left to the editor's own handling.
        if (!canSend())
            return false;
        if (keyDown)
            pastePromptInput();
        return true;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Shift+Enter goes on to the field, which starts a new line.
        if (event->modifiers() & Qt::ShiftModifier)
            return false;
        if (keyDown && canSend() && mInputs.onSend)
            mInputs.onSend();
        // Swallowed even when nothing was sent, so Enter without Shift does not put a line break
        // into the prompt.
        return true;
    }
    return false;
}

void SessionConversationPanel::pastePromptInput()
{
    // Prompt, callback and session are copied at the moment of the key press. If the panel shows
    // another session by the time the clipboard has been read, the text still goes into the prompt
    // it was meant for.
    startDetached(pasteIntoPrompt(this, mInputs.promptController, mInputs.onPasteImage, mInputs.summary.sessionId));
}

QCoro::Task<> SessionConversationPanel::pasteIntoPrompt(QPointer<SessionConversationPanel> panel,
                                                        QPointer<EditableText> prompt,
                                                        std::function<QCoro::Task<bool>()> pasteImage,
                                                        QString sessionId)
{
    // 1. An image when the clipboard holds one; the hint shows while the host converts it.
    if (pasteImage) {
        // Ends the read however the paste ends, failures included, unless the panel went meanwhile.
        struct ImageRead {
            QPointer<SessionConversationPanel> panel;
            // The session at the key press, so that the end is counted for the same session as the
            // beginning, whatever the panel shows by then.
            QString sessionId;
            ~ImageRead()
            {
                if (panel)
                    panel->endImageRead(sessionId);
            }
        } read{panel, sessionId};
        panel->beginImageRead(sessionId);
        // True means that the paste is done as an image, and the text step is skipped. On false
        // the guard ends the read at the close of this block, before any text is inserted.
        if (co_await pasteImage())
            co_return;
    }
    // 2. Else its text, into the prompt the user pressed Ctrl+V in.
    if (!panel || !prompt)
        co_return;
    const QString text = QGuiApplication::clipboard()->text();
    // A panel that was hidden during the wait takes no late text.
    if (text.isEmpty() || !panel->isVisible())
        co_return;
    // Text being composed by an input method becomes ordinary text before the paste goes in.
    if (panel->promptEditor()->hasFocus())
        QGuiApplication::inputMethod()->commit();
    // Goes into the bound object and not into the editor: if the prompt is still bound there,
    // PromptEditor::showBoundText brings the text in as one edit that can be undone.
    insertTextAtPromptSelection(*prompt, text);
}

// Reads of one session that overlap form a run with one counter and one timer. Two quick pastes
// give a count of 2, and the hint stays until both have ended.
void SessionConversationPanel::beginImageRead(const QString &sessionId)
{
    ImageReads &reads = mImageReads[sessionId];
    if (reads.count++ > 0)
        return;
    // The number tells runs of the same session apart. If run 1 ends after 100 ms and run 2 begins
    // at 120 ms, the timer of run 1 fires at 150 ms, finds run 2 and does nothing; the hint for
    // run 2 is due at 270 ms.
    reads.run = ++mImageReadRuns;
    // With the panel as its context the timer does not fire once the panel is gone, so the
    // captured pointer stays valid.
    QTimer::singleShot(convertingHintDelay, this, [this, sessionId, run = reads.run] {
        const auto current = mImageReads.find(sessionId);
        if (current == mImageReads.end() || current->second.run != run)
            return;
        current->second.hintDue = true;
        showImageStrip();
    });
}

void SessionConversationPanel::endImageRead(const QString &sessionId)
{
    const auto reads = mImageReads.find(sessionId);
    if (reads == mImageReads.end())
        return;
    // The last read takes the whole entry with it, including hintDue, so the next paste waits for
    // its own delay before the hint shows.
    if (--reads->second.count == 0)
        mImageReads.erase(reads);
    showImageStrip();
}

void SessionConversationPanel::showImageStrip()
{
    // Only the reads of the session on show count. Those of another session go on in the map, and
    // their hint appears when the panel returns to it while they last.
    const auto reads = mImageReads.find(mInputs.summary.sessionId);
    const bool converting = reads != mImageReads.end() && reads->second.hintDue;
    mImageStrip->setConverting(converting);
    // Images or the hint alone are enough to show the strip; the gap follows it, so that no empty
    // space stays above the prompt.
    const bool shown = converting || !mInputs.pendingImages->empty();
    mImageStrip->setVisible(shown);
    mImageGap->setVisible(shown);
}
