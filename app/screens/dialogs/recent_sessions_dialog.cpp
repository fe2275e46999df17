/*
 * Offers sessions as a scrolling list of rows in a window-modal dialog and hands back the id of
 * the one chosen. The constructor builds the rows once from the list it gets, or a notice when
 * that list is empty. A row's action stores its id and accepts the dialog; choose() waits for the
 * close and then reads the id. mItems holds the rows in display order, which both the first focus
 * and the arrow keys depend on.
 */
#include "screens/dialogs/recent_sessions_dialog.h"

#include "screens/dialogs/recent_session_list_item.h"
#include "theme/maltrove_style.h"
#include "widgets/dialog_frame.h"
#include "widgets/window_modal_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QSize contentSize(560, 420);

} // namespace

RecentSessionsDialog::RecentSessionsDialog(const SessionSummaryList &sessions,
                                           const std::optional<QString> &activeSessionId,
                                           const SessionAttentionLookup &attentionOf, QWidget *parent)
    : QDialog(parent),
      mCloseButton(new QPushButton(QStringLiteral("关闭"), this))
{
    const QString title = QStringLiteral("最近会话");
    setWindowTitle(title);
    setAccessibleName(title);
    auto *heading = new QLabel(title, this);
    setTextStyle(heading, TextStyleRole::headlineSmall);

    QWidget *content = nullptr;
    if (sessions.empty()) {
        mEmptyLabel = new QLabel(QStringLiteral("暂无会话"), this);
        mEmptyLabel->setAlignment(Qt::AlignCenter);
        setTextColorRole(mEmptyLabel, TextColorRole::onSurfaceVariant);
        content = mEmptyLabel;
    } else {
        mScrollArea = new QScrollArea(this);
        // The list is kept as wide as the viewport. With the horizontal bar switched off, anything
        // wider could not be reached.
        mScrollArea->setWidgetResizable(true);
        mScrollArea->setFrameShape(QFrame::NoFrame);
        mScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *list = new QWidget(mScrollArea);
        list->setAccessibleName(title);
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 4, 0);
        rows->setSpacing(8);
        for (const SessionSummary &session : sessions) {
            // Without an active session no row is marked; the optional is tested before it is
            // read.
            const bool active = activeSessionId && session.sessionId == *activeSessionId;
            // The action keeps its own copy of the id, because `session` refers into the caller's
            // list, which need not outlive this constructor.
            auto *item = new RecentSessionListItem(
                session, active, attentionOf(session.sessionId),
                [this, id = session.sessionId] {
                    mChosenSessionId = id;
                    accept();
                },
                list);
            // Key presses go to the focused row, not to the dialog. The filter lets the dialog see
            // them before the row does.
            item->installEventFilter(this);
            rows->addWidget(item);
            mItems.push_back(item);
        }
        // Takes up the spare height, so that a few rows stay together at the top.
        rows->addStretch();
        mScrollArea->setWidget(list);
        content = mScrollArea;
    }
    // The notice and the list get the same size, so the dialog is as large without sessions as
    // with many.
    content->setFixedSize(contentSize);

    mCloseButton->setAutoDefault(false);
    connect(mCloseButton, &QPushButton::clicked, this, &QDialog::reject);
    layOutDialog(this, heading, content, {mCloseButton});

    // The keyboard starts on the active session's row (Enter opens it again), else on the newest.
    if (!mItems.empty()) {
        const auto active = std::find_if(mItems.begin(), mItems.end(),
                                         [](const RecentSessionListItem *item) { return item->isActiveSession(); });
        (active != mItems.end() ? *active : mItems.front())->setFocus(Qt::OtherFocusReason);
    }
}

QCoro::Task<std::optional<QString>> RecentSessionsDialog::choose(QWidget *parent, SessionSummaryList sessions,
                                                                 std::optional<QString> activeSessionId,
                                                                 SessionAttentionLookup attentionOf)
{
    QPointer<RecentSessionsDialog> dialog = new RecentSessionsDialog(sessions, activeSessionId, attentionOf, parent);
    co_await runWindowModal(dialog);
    // The dialog may have been destroyed during the wait, for instance with its parent; that
    // counts as no choice.
    if (!dialog)
        co_return std::nullopt;
    co_return dialog->chosenSessionId();
}

bool RecentSessionsDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The filter receives every kind of event of the rows, so the type is checked before the cast
    // to QKeyEvent.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const auto found = std::find(mItems.begin(), mItems.end(), watched);
        if (found != mItems.end() && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            const auto index = static_cast<std::size_t>(found - mItems.begin());
            if (key == Qt::Key_Up && index > 0)
                focusItem(index - 1);
            else if (key == Qt::Key_Down && index + 1 < mItems.size())
                focusItem(index + 1);
            // The arrow is consumed even at the ends of the list, where the focus stays: with 3
            // rows, Down on index 2 fails the test 3 < 3. Passed on, it would reach the button's
            // own arrow-key focus handling.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The index must be below mItems.size(); it is not checked here, as the callers have tested it.
// The scroll area exists whenever there is a row, since one branch of the constructor creates
// both.
void RecentSessionsDialog::focusItem(std::size_t index)
{
    RecentSessionListItem *item = mItems[index];
    item->setFocus(Qt::TabFocusReason);
    // Setting the focus alone may leave the row outside the viewport. The margin of 8 equals the
    // spacing between rows, so the gap beside the row shows too.
    mScrollArea->ensureWidgetVisible(item, 0, 8);
}
