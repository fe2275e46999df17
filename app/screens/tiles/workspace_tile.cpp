/*
 * Fills a tile from the inputs of each render: first the picker's entries, then the current entry,
 * the maximise button, the marker and finally the conversation. What the user does in the header
 * leaves through mActions with the tile's index, and what happens in the conversation leaves with
 * the session's id. The tile doesn't change its own session; a choice in the picker is only
 * reported, and the slot's id comes back in with a later render.
 */
#include "screens/tiles/workspace_tile.h"

#include "screens/conversation/session_conversation_panel.h"
#include "screens/session_attention_marker.h"
#include "screens/session_labels.h"
#include "session/session_recency.h"
#include "theme/maltrove_style.h"
#include "theme/material_icons.h"
#include "widgets/elided_combo_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// mHeader and mBody are declared before the widgets created inside them, and members are
// initialised in that order; moving a child ahead of its parent would pass an uninitialised
// pointer.
WorkspaceTile::WorkspaceTile(int tileIndex, SessionAccessors accessors, WorkspaceTileActions actions, QWidget *parent)
    : QWidget(parent),
      mTileIndex(tileIndex),
      mAccessors(std::move(accessors)),
      mActions(std::move(actions)),
      mHeader(new QWidget(this)),
      mMarker(new SessionAttentionMarker(mHeader)),
      mPicker(new ElidedComboBox(mHeader)),
      mMaximize(new QToolButton(mHeader)),
      mBody(new QStackedWidget(this)),
      mHint(new QLabel(QStringLiteral("请选择会话"), mBody)),
      mConversation(new SessionConversationPanel(mBody))
{
    setFrameVariant(this, FrameVariant::outlined);
    // Indexes count from 0 but the spoken names from 1: tile 0 is "会话 1".
    setAccessibleName(QStringLiteral("会话 %1").arg(tileIndex + 1));

    mHeader->setObjectName(QStringLiteral("tileHeader"));
    setSurfaceRole(mHeader, SurfaceRole::containerHighest);
    // Rounded at the top like the tile's outline, so that its corners do not stick out of it.
    mHeader->setStyleSheet(
        QStringLiteral("#tileHeader { border-top-left-radius: 11px; border-top-right-radius: 11px; }"));
    mPicker->setProperty("m3Combo", QStringLiteral("plain"));
    mPicker->setAccessibleName(QStringLiteral("会话 %1 显示的会话").arg(tileIndex + 1));
    // Long titles end in "…" instead of widening the tile.
    mPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Under the policy above, the size hint follows these 8 characters and not the longest title;
    // the expanding size policy and the row's stretch then give the picker the remaining width.
    mPicker->setMinimumContentsLength(8);
    mPicker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // QComboBox emits activated for a choice by the user only, so the setCurrentIndex calls made
    // while rendering do not report a session back.
    connect(mPicker, &QComboBox::activated, this, [this](int index) {
        const QString sessionId = mPicker->itemData(index).toString();
        if (!sessionId.isEmpty() && mActions.setWorkspaceTileSession)
            mActions.setWorkspaceTileSession(mTileIndex, sessionId);
    });
    mMaximize->setIconSize(QSize(20, 20));
    mMaximize->setCursor(Qt::PointingHandCursor);
    connect(mMaximize, &QToolButton::clicked, this, [this] {
        if (mActions.toggleWorkspaceTileMaximized)
            mActions.toggleWorkspaceTileMaximized(mTileIndex);
    });
    auto *headerRow = new QHBoxLayout(mHeader);
    headerRow->setContentsMargins(8, 4, 4, 4);
    headerRow->setSpacing(4);
    headerRow->addWidget(mMarker);
    headerRow->addWidget(mPicker, 1);
    headerRow->addWidget(mMaximize);

    mHint->setAlignment(Qt::AlignCenter);
    setTextColorRole(mHint, TextColorRole::onSurfaceVariant);
    mBody->addWidget(mHint);
    mBody->addWidget(mConversation);

    auto *column = new QVBoxLayout(this);
    // Inside the one-pixel outline.
    column->setContentsMargins(1, 1, 1, 1);
    // No spacing, so the header's surface meets the body directly.
    column->setSpacing(0);
    column->addWidget(mHeader);
    column->addWidget(mBody, 1);
}

// inputs.sessions is dereferenced unchecked and must not be null, even when there are no sessions
// to list.
void WorkspaceTile::render(const WorkspaceTileInputs &inputs)
{
    const SessionSummaryList &sessions = *inputs.sessions;
    // Has to run before findData below, which searches the entries put in here.
    showPickerEntries(sessions);
    const std::optional<SessionSummary> session = sessionById(sessions, inputs.sessionId);
    // With no session found for the slot the index is -1, which leaves the picker without a chosen
    // entry rather than on another session's title.
    const int current = session ? mPicker->findData(session->sessionId) : -1;
    if (mPicker->currentIndex() != current)
        mPicker->setCurrentIndex(current);
    if (mPicker->isEnabled() == inputs.busy)
        mPicker->setEnabled(!inputs.busy);

    // mShownMaximized starts empty and an empty optional differs from both true and false, so the
    // first render sets the icon and texts; later ones do so only on a change.
    if (mShownMaximized != inputs.maximized) {
        mShownMaximized = inputs.maximized;
        mMaximize->setIcon(
            materialIcon(inputs.maximized ? QStringLiteral("fullscreen_exit") : QStringLiteral("fullscreen")));
        const QString toolTip = inputs.maximized ? QStringLiteral("恢复平铺") : QStringLiteral("最大化");
        mMaximize->setToolTip(toolTip);
        mMaximize->setAccessibleName(toolTip);
    }

    // A tile without a session has nothing to mark.
    if (mMarker->isHidden() == session.has_value())
        mMarker->setVisible(session.has_value());
    // The accessors are not called for a tile without a session. The hint covers the conversation
    // panel, which keeps its last inputs.
    if (!session) {
        mBody->setCurrentWidget(mHint);
        return;
    }
    const QString id = session->sessionId;
    mMarker->setAttention(mAccessors.attention(id));
    const SessionConversationActions &act = mActions.conversation;
    // The callbacks hold copies of the id and of the action, because `session` and `id` end with
    // this call while the panel may call back later. A callback therefore acts on the session it
    // was made for.
    mConversation->setInputs(SessionConversationInputs{
        .summary = *session,
        .runningSince = mAccessors.runningSince(*session).value_or(QDateTime()),
        .now = inputs.now,
        .events = mAccessors.events(id),
        .busy = inputs.busy,
        .promptController = mAccessors.promptController(id),
        .pendingImages = mAccessors.pendingImages(id),
        .compact = true,
        .showHeader = false,
        .onSend = [send = act.sendPrompt, id] { send(id); },
        .onPasteImage = [paste = act.pasteImage, id] { return paste(id); },
        .onRemoveImage = [remove = act.removeImage, id](const QString &imageId) { remove(id, imageId); },
        .onStop = [stop = act.stopSession, id] { stop(id); },
        .services = act.services,
    });
    // Comes after setInputs, so the page brought forward already has this session's inputs.
    mBody->setCurrentWidget(mConversation);
}

void WorkspaceTile::showPickerEntries(const SessionSummaryList &sessions)
{
    std::vector<std::pair<QString, QString>> entries;
    entries.reserve(sessions.size());
    for (const SessionSummary &session : sessions)
        entries.emplace_back(session.sessionId, sessionDisplayTitle(session));
    if (entries == mPickerEntries)
        return;
    mPickerEntries = std::move(entries);
    // clear and the first added item both change the current index; the blocker keeps the picker's
    // signals for these passing states from going out.
    const QSignalBlocker quiet(mPicker);
    mPicker->clear();
    for (const auto &[id, title] : mPickerEntries)
        mPicker->addOneLineItem(title, id);
    // Adding an item to an empty combo box makes it current. This undoes that, and render then
    // selects the slot's session.
    mPicker->setCurrentIndex(-1);
}
