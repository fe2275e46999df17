/*
 * Bundles the callbacks that let a tile read and act on a session knowing only its id or summary.
 * WorkspaceTile::render calls the accessors for the session it shows and binds the actions to that
 * session's id, without testing either for being set, so both need filling in before a tile
 * renders a session.
 */
#pragma once

#include "api/session_summary.h"
#include "prompt/pending_chat_image.h"
#include "screens/conversation/conversation_services.h"
#include "session/session_attention.h"
#include "session/session_event_list.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class EditableText;

// Reads of the state the controller keeps per session, by session id.
struct SessionAccessors {
    std::function<EditableText *(const QString &sessionId)> promptController;
    std::function<PendingChatImageListPtr(const QString &sessionId)> pendingImages;
    std::function<SessionEventListPtr(const QString &sessionId)> events;
    // An empty result reaches the conversation as an invalid QDateTime.
    std::function<std::optional<QDateTime>(const SessionSummary &session)> runningSince;
    std::function<SessionAttention(const QString &sessionId)> attention;
};

// What a tile's conversation does, for the session it shows.
struct SessionConversationActions {
    std::function<void(const QString &sessionId)> sendPrompt;
    // The tile returns this task to its conversation panel unawaited.
    std::function<QCoro::Task<bool>(const QString &sessionId)> pasteImage;
    std::function<void(const QString &sessionId, const QString &imageId)> removeImage;
    std::function<void(const QString &sessionId)> stopSession;
    ConversationServices services;
};
