#pragma once

#include "api/session_summary.h"
#include "session/session_attention.h"

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class RecentSessionListItem;

// Where the rows read what each session asks of the operator.
using SessionAttentionLookup = std::function<SessionAttention(const QString &sessionId)>;

// "最近会话": the sessions, most recent first, one row each; choosing a row closes the dialog with its
// session's id. The list is the snapshot given when it opened. Arrows move between rows, Enter chooses,
// Esc and "关闭" close it without a result.
class RecentSessionsDialog : public QDialog {
    Q_OBJECT

public:
    // `sessions` already in recency order.
    RecentSessionsDialog(const SessionSummaryList &sessions, const std::optional<QString> &activeSessionId,
                         const SessionAttentionLookup &attentionOf, QWidget *parent = nullptr);

    // Opens the dialog over `parent` and waits until it closes: the chosen session's id, or none.
    static QCoro::Task<std::optional<QString>> choose(QWidget *parent, SessionSummaryList sessions,
                                                      std::optional<QString> activeSessionId,
                                                      SessionAttentionLookup attentionOf);

    const std::optional<QString> &chosenSessionId() const { return mChosenSessionId; }
    const std::vector<RecentSessionListItem *> &items() const { return mItems; }
    QLabel *emptyLabel() const { return mEmptyLabel; }
    QPushButton *closeButton() const { return mCloseButton; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusItem(std::size_t index);

    std::optional<QString> mChosenSessionId;
    std::vector<RecentSessionListItem *> mItems;
    QScrollArea *mScrollArea = nullptr;
    QLabel *mEmptyLabel = nullptr;
    QPushButton *mCloseButton;
};
