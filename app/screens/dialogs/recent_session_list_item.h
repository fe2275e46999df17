#pragma once

#include "api/session_summary.h"
#include "session/session_attention.h"

#include <QAbstractButton>

#include <functional>

class ElidedLabel;
class SessionAttentionMarker;

// One row of the recent-sessions list: the session's title, its folder (or "无初始输入" when it has no
// title), when it was last active and, at the trailing end, the marker of what it asks of the operator and
// its execution state, in a rounded outline. The active session's row is drawn selected. Clicking it, or Enter or Space
// while it has the focus, runs its action.
class RecentSessionListItem : public QAbstractButton {
    Q_OBJECT

public:
    RecentSessionListItem(const SessionSummary &session, bool active, SessionAttention attention,
                          std::function<void()> action, QWidget *parent = nullptr);

    bool isActiveSession() const { return mActive; }
    const QString &sessionId() const { return mSessionId; }
    ElidedLabel *titleLabel() const { return mTitle; }
    ElidedLabel *subtitleLabel() const { return mSubtitle; }
    ElidedLabel *timeLabel() const { return mTime; }
    SessionAttentionMarker *attentionMarker() const { return mMarker; }
    ElidedLabel *executionLabel() const { return mExecution; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString mSessionId;
    bool mActive;
    ElidedLabel *mTitle;
    ElidedLabel *mSubtitle;
    ElidedLabel *mTime;
    SessionAttentionMarker *mMarker;
    ElidedLabel *mExecution;
};
