#pragma once

#include "screens/tiles/session_accessors.h"
#include "widgets/elided_combo_box.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;
class QToolButton;
class SessionAttentionMarker;
class SessionConversationPanel;

// What a tile's header does.
struct WorkspaceTileActions {
    std::function<void(int tileIndex, const QString &sessionId)> setWorkspaceTileSession;
    std::function<void(int tileIndex)> toggleWorkspaceTileMaximized;
    SessionConversationActions conversation;
};

// What a tile shows, from the controller's state.
struct WorkspaceTileInputs {
    std::shared_ptr<const SessionSummaryList> sessions;
    std::optional<QString> sessionId; // the tile's slot
    bool maximized = false;
    bool busy = false;
    QDateTime now;
};

// One tile of the workspace: a header with the attention marker, the session picker and the maximise
// button over the compact
// conversation of the chosen session, or "请选择会话" while the tile has no session (or one no longer
// listed; choosing a session repairs it). The tile keeps one conversation panel for its whole life and
// only changes its inputs, so switching the session keeps the panel and its state.
class WorkspaceTile : public QWidget {
    Q_OBJECT

public:
    WorkspaceTile(int tileIndex, SessionAccessors accessors, WorkspaceTileActions actions, QWidget *parent = nullptr);

    void render(const WorkspaceTileInputs &inputs);

    int tileIndex() const { return mTileIndex; }
    SessionAttentionMarker *attentionMarker() const { return mMarker; }
    QComboBox *sessionPicker() const { return mPicker; }
    QToolButton *maximizeButton() const { return mMaximize; }
    QLabel *hintLabel() const { return mHint; }
    SessionConversationPanel *conversationPanel() const { return mConversation; }

private:
    void showPickerEntries(const SessionSummaryList &sessions);

    const int mTileIndex;
    const SessionAccessors mAccessors;
    const WorkspaceTileActions mActions;

    QWidget *mHeader;
    SessionAttentionMarker *mMarker;
    ElidedComboBox *mPicker;
    QToolButton *mMaximize;
    QStackedWidget *mBody;
    QLabel *mHint;
    SessionConversationPanel *mConversation;
    struct PickerEntry {
        QString sessionId;
        QString title;
        QString detail;
        bool operator==(const PickerEntry &) const = default;
    };
    // The picker's entries as shown, in list order.
    std::vector<PickerEntry> mPickerEntries;
    std::optional<bool> mShownMaximized;
};
