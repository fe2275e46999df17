/*
 * Builds the home screen's top bar and keeps it in step with the state handed to it. The
 * constructor makes the action buttons and the controls and puts them in a private layout that
 * picks one row or two from the width. That layout works out sizes and positions in a single
 * routine, so the height it reports and the placement it applies agree. Clicks run the callbacks
 * given at construction, while render pushes state into the widgets and touches the action buttons
 * only where something differs.
 */
#include "screens/home/app_toolbar.h"

#include "model_access/model_access_labels.h"
#include "theme/maltrove_style.h"
#include "theme/material_icons.h"
#include "widgets/button_shortcut.h"
#include "widgets/flow_layout.h"

#include <QPushButton>

#include <algorithm>

namespace {

// Vertical space between the two parts when they are stacked in a column.
constexpr int columnGap = 8;
// Horizontal space between them when they share a row.
constexpr int rowGap = 16;

// The toolbar's two parts: side by side from AppToolbar::oneRowMinimumWidth on (the controls at the right,
// taking what they need unless that leaves the actions less than half), else one above the other.
class AppToolbarLayout : public QLayout {
public:
    // The order matters: the other methods take item 0 as the actions and item 1 as the controls,
    // and index both without a check.
    AppToolbarLayout(QWidget *actions, QWidget *controls, QWidget *parent) : QLayout(parent)
    {
        addWidget(actions);
        addWidget(controls);
    }
    // QLayout leaves its items to the subclass, so they are deleted here, while this class's
    // takeAt can still be called. The widgets belong to their parent and are not deleted with the
    // items.
    ~AppToolbarLayout() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem *item) override { mItems.append(item); }
    int count() const override { return static_cast<int>(mItems.size()); }
    QLayoutItem *itemAt(int index) const override { return mItems.value(index); }
    // Out of range gives null, as Qt expects, which is also what ends the destructor's loop.
    QLayoutItem *takeAt(int index) override
    {
        return index >= 0 && index < mItems.size() ? mItems.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }

    // A dry run of arrange. At width 600 with margins of 16 and 12, the parts get 568; if they
    // need 40 and 48 there, the result is 40 + 8 + 48 + 24 = 120.
    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        return arrange(QRect(0, 0, width, 0).marginsRemoved(margins), false) + margins.top() + margins.bottom();
    }

    // Asks for the one-row form: parts of 400x40 and 360x48 give 776x48, or 808x72 with margins of
    // 16 and 12.
    QSize sizeHint() const override
    {
        const QSize actions = mItems[0]->sizeHint();
        const QSize controls = mItems[1]->sizeHint();
        return QSize(actions.width() + rowGap + controls.width(), std::max(actions.height(), controls.height()))
            .grownBy(contentsMargins());
    }

    // As narrow as the wider part alone, since stacked parts each get the full width.
    QSize minimumSize() const override
    {
        return mItems[0]->minimumSize().expandedTo(mItems[1]->minimumSize()).grownBy(contentsMargins());
    }

    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect.marginsRemoved(contentsMargins()), true);
    }

private:
    // Lays the parts out in `area` when `apply`; returns the height they take.
    int arrange(const QRect &area, bool apply) const
    {
        QLayoutItem *actions = mItems[0];
        QLayoutItem *controls = mItems[1];
        const int width = area.width();
        // The toolbar's whole width decides, margins included, as the screen measures it.
        const int outerWidth = width + contentsMargins().left() + contentsMargins().right();
        // With side margins of 16, an outer width of 840 leaves 808 here and still counts as one
        // row. Say the controls prefer 400 and the actions need at least 120: the room for
        // controls is 808 - 16 - 120 = 672, so they get their 400 and the actions the remaining
        // 392.
        if (outerWidth >= AppToolbar::oneRowMinimumWidth) {
            // The controls keep their one line while the actions can still show their widest button; the
            // action group gives way and wraps.
            const int roomForControls = std::max(0, width - rowGap - actions->minimumSize().width());
            const int controlsWidth = std::min(controls->sizeHint().width(), roomForControls);
            const int actionsWidth = std::max(0, width - rowGap - controlsWidth);
            // Heights are asked for only once the widths are settled, because wrapping makes them
            // depend on the width.
            const int actionsHeight = actions->heightForWidth(actionsWidth);
            const int controlsHeight = controls->heightForWidth(controlsWidth);
            const int height = std::max(actionsHeight, controlsHeight);
            if (apply) {
                // The actions get the height of the whole row, the controls only their own,
                // aligned to the top. QRect::right() is the last pixel inside, hence the + 1: for
                // an area from 16 that is 808 wide, 400 wide controls start at 823 + 1 - 400 =
                // 424, which is 16 past the actions' end at 408.
                actions->setGeometry(QRect(area.left(), area.top(), actionsWidth, height));
                controls->setGeometry(
                    QRect(area.right() + 1 - controlsWidth, area.top(), controlsWidth, controlsHeight));
            }
            return height;
        }
        const int actionsHeight = actions->heightForWidth(width);
        const int controlsHeight = controls->heightForWidth(width);
        if (apply) {
            actions->setGeometry(QRect(area.left(), area.top(), width, actionsHeight));
            controls->setGeometry(QRect(area.left(), area.top() + actionsHeight + columnGap, width, controlsHeight));
        }
        return actionsHeight + columnGap + controlsHeight;
    }

    QList<QLayoutItem *> mItems;
};

} // namespace

// mActionGroup is created in the initializer list because actionButton parents its buttons to it.
AppToolbar::AppToolbar(AppToolbarActions actions, QWidget *parent) : QWidget(parent), mActionGroup(new QWidget(this))
{
    setAccessibleName(QStringLiteral("工具栏"));
    mCreate = actionButton(QStringLiteral("创建"), QStringLiteral("add"), std::move(actions.showCreateSessionDialog));
    // Replaces the primary-coloured icon from actionButton, as this button is filled and needs the
    // colour meant for use on primary.
    mCreate->setIcon(materialIcon(QStringLiteral("add"), &m3::ColorScheme::onPrimary));
    setButtonVariant(mCreate, ButtonVariant::filled);
    mRecentSessions = actionButton(QStringLiteral("最近会话"), QStringLiteral("history"),
                                   std::move(actions.showRecentSessionsDialog));
    mBalance =
        actionButton(QString(), QStringLiteral("account_balance_wallet"), std::move(actions.showNewApiRechargeDialog));
    mRenewal = actionButton(QString(), QStringLiteral("event_repeat"), std::move(actions.showGiteeAiRechargeDialog));
    for (QPushButton *button : {mRecentSessions, mBalance, mRenewal})
        setButtonVariant(button, ButtonVariant::outlined);
    // Both stay hidden, without text, until render sees their connection.
    mBalance->hide();
    mRenewal->hide();
    // Made after the actions so that Tab reaches them first, in the order they are shown.
    mControls = new ToolbarControls(std::move(actions.controls), this);

    auto *flow = new FlowLayout(mActionGroup, 8, 8);
    for (QPushButton *button : {mCreate, mRecentSessions, mBalance, mRenewal})
        flow->addWidget(button);

    auto *layout = new AppToolbarLayout(mActionGroup, mControls, this);
    layout->setContentsMargins(16, 12, 16, 12);
}

// Makes a button with the look and click handling the four actions share. An empty action is
// allowed and makes the click do nothing, where calling an empty std::function would throw.
QPushButton *AppToolbar::actionButton(const QString &text, const QString &icon, std::function<void()> action)
{
    auto *button = new QPushButton(materialIcon(icon, &m3::ColorScheme::primary), text, mActionGroup);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    connect(button, &QPushButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

void AppToolbar::addShortcuts(QWidget *scope)
{
    addButtonShortcut(mCreate, {QKeySequence(Qt::CTRL | Qt::Key_N)}, scope);
    addButtonShortcut(mRecentSessions, {QKeySequence(Qt::CTRL | Qt::Key_O)}, scope);
    mControls->addShortcuts(scope);
}

void AppToolbar::render(const AppToolbarInputs &inputs)
{
    // Equal values mean the button is in the wrong state, since it should be enabled exactly when
    // not busy.
    for (QPushButton *button : {mCreate, mRecentSessions, mBalance, mRenewal}) {
        if (button->isEnabled() == inputs.busy)
            button->setEnabled(!inputs.busy);
    }

    const bool newApiConnected = inputs.newApiConnection && inputs.newApiConnection->connected;
    // The label is refreshed only while connected; a hidden button keeps its last one. Setting it
    // before the button is shown keeps an old or empty label from appearing.
    if (newApiConnected) {
        const QString label = newApiBalanceButtonLabel(inputs.newApiConnection);
        if (mBalance->text() != label) {
            mBalance->setText(label);
            mBalance->setAccessibleName(label);
        }
    }
    // isHidden is compared rather than isVisible, which is also false while a parent is not shown.
    if (mBalance->isHidden() == newApiConnected)
        mBalance->setVisible(newApiConnected);

    // The connection decides whether the button shows, and the subscription, which may be absent,
    // only shapes its label.
    const bool giteeAiConnected = inputs.giteeAiConnection && inputs.giteeAiConnection->connected;
    if (giteeAiConnected) {
        const QString label = giteeAiRenewalButtonLabel(inputs.giteeAiSubscription);
        if (mRenewal->text() != label) {
            mRenewal->setText(label);
            mRenewal->setAccessibleName(label);
        }
    }
    if (mRenewal->isHidden() == giteeAiConnected)
        mRenewal->setVisible(giteeAiConnected);

    mControls->render(inputs.capabilities, inputs.busy, inputs.mode, inputs.preferences, inputs.backendName);
}
