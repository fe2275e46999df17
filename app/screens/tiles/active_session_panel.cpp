/*
 * Switches a stack between a hint and one conversation panel, depending on whether render receives
 * a session. Each render with a session rebuilds the whole set of conversation inputs, with the
 * image callbacks tied to that session's id.
 */
#include "screens/tiles/active_session_panel.h"

#include "screens/conversation/session_conversation_panel.h"
#include "theme/maltrove_style.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

// Members are initialised in declaration order, so mStack has to stay declared before the two
// pages that take it as their parent.
ActiveSessionPanel::ActiveSessionPanel(ActiveSessionActions actions, QWidget *parent)
    : QWidget(parent),
      mActions(std::move(actions)),
      mStack(new QStackedWidget(this)),
      mHint(new QLabel(QStringLiteral("请选择或新建会话"), mStack)),
      mConversation(new SessionConversationPanel(mStack))
{
    mHint->setAlignment(Qt::AlignCenter);
    setTextColorRole(mHint, TextColorRole::onSurfaceVariant);
    mStack->addWidget(mHint);
    mStack->addWidget(mConversation);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mStack);
}

void ActiveSessionPanel::render(const ActiveSessionInputs &inputs)
{
    // The conversation panel keeps its last inputs while the hint covers it.
    if (!inputs.session) {
        mStack->setCurrentWidget(mHint);
        return;
    }
    const QString id = inputs.session->sessionId;
    // A missing runningSince becomes an invalid QDateTime. Send and stop are passed on as they
    // are, without an id.
    mConversation->setInputs(SessionConversationInputs{
        .summary = *inputs.session,
        .runningSince = inputs.runningSince.value_or(QDateTime()),
        .now = inputs.now,
        .events = inputs.events,
        .busy = inputs.busy,
        .promptController = inputs.promptController,
        .pendingImages = inputs.pendingImages,
        .compact = false,
        .showHeader = true,
        .onSend = mActions.sendPrompt,
        .onPasteImage = [paste = mActions.pastePromptImageForSession, id] { return paste(id); },
        .onRemoveImage = [remove = mActions.removePendingChatImageForSession,
                          id](const QString &imageId) { remove(id, imageId); },
        .onStop = mActions.stopActiveSession,
        .services = mActions.services,
    });
    mStack->setCurrentWidget(mConversation);
}
