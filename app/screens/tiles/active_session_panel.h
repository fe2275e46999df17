#pragma once

#include "api/session_summary.h"
#include "prompt/pending_chat_image.h"
#include "screens/conversation/conversation_services.h"
#include "session/session_event_list.h"

#include <QDateTime>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class EditableText;
class QLabel;
class QStackedWidget;
class SessionConversationPanel;

// What the active session's conversation does.
struct ActiveSessionActions {
    std::function<void()> sendPrompt;
    std::function<QCoro::Task<bool>(const QString &sessionId)> pastePromptImageForSession;
    std::function<void(const QString &sessionId, const QString &imageId)> removePendingChatImageForSession;
    std::function<void()> stopActiveSession;
    ConversationServices services;
};

// What the single-session view shows, from the controller's state.
struct ActiveSessionInputs {
    std::optional<SessionSummary> session;
    std::optional<QDateTime> runningSince;
    QDateTime now;
    SessionEventListPtr events;
    bool busy = false;
    EditableText *promptController = nullptr;
    PendingChatImageListPtr pendingImages;
};

// The main area of the single layout: the active session's conversation with its header, or
// "请选择或新建会话" without an active session. The one conversation panel is kept for the view's whole
// life; another active session only changes its inputs.
class ActiveSessionPanel : public QWidget {
    Q_OBJECT

public:
    explicit ActiveSessionPanel(ActiveSessionActions actions, QWidget *parent = nullptr);

    void render(const ActiveSessionInputs &inputs);

    QLabel *hintLabel() const { return mHint; }
    SessionConversationPanel *conversationPanel() const { return mConversation; }

private:
    const ActiveSessionActions mActions;
    QStackedWidget *mStack;
    QLabel *mHint;
    SessionConversationPanel *mConversation;
};
