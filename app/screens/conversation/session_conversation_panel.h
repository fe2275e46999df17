#pragma once

#include "api/session_summary.h"
#include "screens/conversation/conversation_services.h"
#include "prompt/pending_chat_image.h"
#include "session/older_session_events.h"
#include "session/session_event_list.h"

#include <QDateTime>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>

class ConversationFindBar;
class ConversationLiveActivityStatus;
class EditableText;
class ElidedLabel;
class EventListView;
class OutlinedTextField;
class PendingChatImageStrip;
class PromptEditor;
class QAbstractButton;
class QKeyEvent;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class StatusPill;
class ToolOutputBox;

// What a host hands the conversation panel on every rebuild: the session's state from the controller and
// the actions that go back to it.
struct SessionConversationInputs {
    SessionSummary summary;
    QDateTime runningSince; // invalid: the session is not seen running
    QDateTime now; // the controller's clock
    SessionEventListPtr events; // a new object whenever events were added
    // The older history still being read behind `events` (its progress, or its failure); none when whole.
    std::optional<OlderSessionEvents> olderEvents;
    bool busy = false;
    EditableText *promptController = nullptr;
    PendingChatImageListPtr pendingImages;
    bool compact = false; // tile layout: smaller paddings, fewer input lines, icon-only send button
    bool showHeader = true;
    std::function<void()> onSend;
    // Tries to paste a clipboard image; gives true when the paste was dealt with (image added or its
    // failure shown), false when the clipboard holds no image.
    std::function<QCoro::Task<bool>()> onPasteImage;
    std::function<void(const QString &imageId)> onRemoveImage;
    std::function<void()> onStop;
    ConversationServices services;
};

// One session's conversation: its events as a list that follows the newest entry, the live activity
// line with its stop button while an execution runs, the images waiting to be sent and the prompt input
// with its send control. It keeps no session data: every rebuild hands it its inputs, and it changes only
// the parts whose inputs changed, so that user state (scroll position, selection, focus, caret) survives.
class SessionConversationPanel : public QWidget {
    Q_OBJECT

public:
    explicit SessionConversationPanel(QWidget *parent = nullptr);
    ~SessionConversationPanel() override;

    void setInputs(SessionConversationInputs inputs);

    bool canSend() const;
    bool canStop() const;

    EventListView *eventList() const { return mEventList; }
    PromptEditor *promptEditor() const { return mPromptEditor; }
    OutlinedTextField *promptField() const { return mPromptField; }
    // The send control shown: the icon button (compact) or the labelled button.
    QAbstractButton *sendButton() const;
    ConversationLiveActivityStatus *activityStatus() const { return mActivity; }
    PendingChatImageStrip *imageStrip() const { return mImageStrip; }
    QLabel *emptyLabel() const { return mEmptyLabel; }
    // The line over the entries while older events are read: their progress, or their failure and a retry.
    QLabel *olderEventsLabel() const { return mOlderEventsLabel; }
    QPushButton *olderEventsRetryButton() const { return mOlderEventsRetry; }
    QWidget *header() const { return mHeader; }
    ElidedLabel *titleLabel() const { return mTitle; }
    ElidedLabel *subtitleLabel() const { return mSubtitle; }
    StatusPill *statusPill() const { return mStatusPill; }
    ConversationFindBar *findBar() const { return mFindBar; }

    // Ctrl+F: the find bar over the entries; closing it ends the search.
    void openFind();
    void closeFind();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool handlePromptInputKey(QKeyEvent *event);
    void pastePromptInput();
    static QCoro::Task<> pasteIntoPrompt(QPointer<SessionConversationPanel> panel, QPointer<EditableText> prompt,
                                         std::function<QCoro::Task<bool>()> pasteImage, QString sessionId);
    // Clipboard image reads under way, per session; the strip shows the converting hint for the session
    // shown once one of its reads has taken a moment.
    void beginImageRead(const QString &sessionId);
    void endImageRead(const QString &sessionId);
    void showImageStrip();
    void applyDensity();
    void showSummary();
    void showControls();
    void showActivity();
    void showOlderEvents();
    void updateTitleWidth();
    void placeFindBar();
    QCoro::Task<> loadToolOutput(ToolOutputRequest request, QPointer<ToolOutputBox> box);

    SessionConversationInputs mInputs;
    bool mHasInputs = false;
    bool mRefocusPrompt = false;
    struct ImageReads {
        int count = 0;
        bool hintDue = false;
        // Which run of reads of the session this is: a delay started by an earlier run that ended before it
        // was up must not show the hint early for this one.
        unsigned run = 0;
    };
    std::map<QString, ImageReads> mImageReads;
    unsigned mImageReadRuns = 0;

    QWidget *mHeader;
    QWidget *mHeaderDivider;
    ElidedLabel *mTitle;
    ElidedLabel *mSubtitle;
    StatusPill *mStatusPill;
    QWidget *mOlderEventsBar;
    QLabel *mOlderEventsLabel;
    QPushButton *mOlderEventsRetry;
    QStackedWidget *mEventArea;
    QLabel *mEmptyLabel;
    EventListView *mEventList;
    ConversationLiveActivityStatus *mActivity;
    ConversationFindBar *mFindBar;
    QWidget *mFooter;
    PendingChatImageStrip *mImageStrip;
    QWidget *mImageGap;
    PromptEditor *mPromptEditor;
    OutlinedTextField *mPromptField;
    QToolButton *mSendIconButton;
    QPushButton *mSendButton;
};
