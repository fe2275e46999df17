/*
 * Builds the toolbar's controls once and keeps them in step with the state given to render. The
 * layoutChoices table drives the layout switch throughout: a row's position is its segment's index
 * in the constructor, the selection handler, addShortcuts and render. Clicks leave through
 * ToolbarControlActions, and the next render settles what the controls show, mostly comparing with
 * what is already there before it writes.
 */
#include "screens/home/toolbar_controls.h"

#include "screens/home/backend_menu_button.h"
#include "theme/maltrove_style.h"
#include "theme/material_icons.h"
#include "widgets/button_shortcut.h"
#include "widgets/flow_layout.h"
#include "widgets/segmented_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include <cmath>

namespace {

constexpr int fontScaleLabelWidth = 56;

struct LayoutChoice {
    WorkspaceLayoutMode mode;
    const char *label;
    const char *icon;
    const char16_t *name; // what the segment is called for tooltips and screen readers
    Qt::Key key;
};

// The order matters: row 2 is the third segment and brings fourGrid and Ctrl+4 with it. The bound
// 3 in layoutChoiceIndex and in the selection handler is this table's row count and has to change
// with it.
const LayoutChoice layoutChoices[] = {
    {WorkspaceLayoutMode::single, "1", "crop_square", u"单会话布局", Qt::Key_1},
    {WorkspaceLayoutMode::twoColumns, "2", "view_column", u"两列布局", Qt::Key_2},
    {WorkspaceLayoutMode::fourGrid, "4", "grid_view", u"四宫格布局", Qt::Key_4},
};

// The index of the segment for `mode`: twoColumns gives 1. A mode without a row falls back to 0,
// the single layout, so the result can be used as an index unchecked.
int layoutChoiceIndex(WorkspaceLayoutMode mode)
{
    for (int i = 0; i < 3; ++i) {
        if (layoutChoices[i].mode == mode)
            return i;
    }
    return 0;
}

void setEnabledIfChanged(QWidget *widget, bool enabled)
{
    if (widget->isEnabled() != enabled)
        widget->setEnabled(enabled);
}

} // namespace

QString fontScalePercentText(double fontScale)
{
    // The product can fall just under the whole number: 1.15 * 100 is 114.99999999999999 in a
    // double, which lround turns into 115 where a cast would give 114.
    return QStringLiteral("%1%").arg(std::lround(fontScale * 100));
}

// mFontUnit is the parent of mFontScale, so the class must declare it first: members are
// initialised in declaration order, not in the order written here. The body reads mActions because
// `actions` has been moved from.
ToolbarControls::ToolbarControls(ToolbarControlActions actions, QWidget *parent)
    : QWidget(parent),
      mActions(std::move(actions)),
      mLayoutSwitch(new SegmentedButton(this)),
      mFontUnit(new QWidget(this)),
      mFontScale(new QLabel(mFontUnit))
{
    std::vector<SegmentedButton::Segment> segments;
    for (const LayoutChoice &choice : layoutChoices)
        segments.push_back({QString::fromLatin1(choice.label), QString::fromLatin1(choice.icon)});
    mLayoutSwitch->setSegments(segments);
    mLayoutSwitch->setAccessibleName(QStringLiteral("布局"));
    for (int i = 0; i < mLayoutSwitch->count(); ++i) {
        const QString name = QString::fromUtf16(layoutChoices[i].name);
        mLayoutSwitch->segmentButton(i)->setAccessibleName(name);
        mLayoutSwitch->segmentButton(i)->setToolTip(name);
    }
    // An index outside the table or an unset action is ignored; index 1 asks for twoColumns. The
    // mode is not stored here: the next render brings the one to show.
    connect(mLayoutSwitch, &SegmentedButton::selectionChanged, this, [this](int index) {
        if (index >= 0 && index < 3 && mActions.setWorkspaceLayoutMode)
            mActions.setWorkspaceLayoutMode(layoutChoices[index].mode);
    });

    mDecreaseFont =
        iconButton(QStringLiteral("remove"), QStringLiteral("字体缩小"), mActions.decreaseWorkspaceFontScale);
    mIncreaseFont = iconButton(QStringLiteral("add"), QStringLiteral("字体放大"), mActions.increaseWorkspaceFontScale);
    // iconButton makes its buttons children of the toolbar; these two move into mFontUnit, which
    // the flow layout then places as one item.
    mDecreaseFont->setParent(mFontUnit);
    mIncreaseFont->setParent(mFontUnit);
    // A fixed width keeps the buttons in place when the text changes length, as from "90%" to
    // "100%".
    mFontScale->setFixedWidth(fontScaleLabelWidth);
    mFontScale->setAlignment(Qt::AlignCenter);
    mFontScale->setWordWrap(false);
    setTextStyle(mFontScale, TextStyleRole::labelLarge);
    auto *fontRow = new QHBoxLayout(mFontUnit);
    fontRow->setContentsMargins(0, 0, 0, 0);
    fontRow->setSpacing(0);
    fontRow->addWidget(mDecreaseFont);
    fontRow->addWidget(mFontScale);
    fontRow->addWidget(mIncreaseFont);

    // These two get no icon here: render sets it, because mShownColorMode and
    // mShownNotificationsEnabled start empty and so differ from the first values it receives.
    mColorMode = iconButton(QString(), QString(), mActions.toggleWorkspaceColorMode);
    mNotifications = iconButton(QString(), QStringLiteral("通知"), mActions.toggleWorkspaceNotifications);
    // Checkable so that assistive tools tell whether notifications are on; the preferences decide the state.
    mNotifications->setCheckable(true);
    mModelAccess =
        iconButton(QStringLiteral("settings"), QStringLiteral("Codex 主通道"), mActions.showModelAccessDialog);
    mRefresh = iconButton(QStringLiteral("refresh"), QStringLiteral("刷新"), mActions.refreshSessions);
    mStopAll = iconButton(QStringLiteral("stop_circle"), QStringLiteral("停止全部"), mActions.stopAllSessions);
    mWebsite = iconButton(QStringLiteral("info_outline"), QStringLiteral("官网"), mActions.openMaltroveWebsite);
    mBackend = new BackendMenuButton(mActions.switchBackend, mActions.signOut, this);

    auto *flow = new FlowLayout(this, 8, 8);
    for (QWidget *control : std::initializer_list<QWidget *>{mLayoutSwitch, mFontUnit, mColorMode, mNotifications,
                                                             mModelAccess, mRefresh, mStopAll, mWebsite, mBackend})
        flow->addWidget(control);
}

// Each button keeps its own copy of `action`, and an empty one makes the click do nothing. The
// button has no text, so the tooltip is also the name given to screen readers.
QToolButton *ToolbarControls::iconButton(const QString &icon, const QString &toolTip, std::function<void()> action)
{
    auto *button = new QToolButton(this);
    if (!icon.isEmpty())
        button->setIcon(materialIcon(icon));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QToolButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

void ToolbarControls::addShortcuts(QWidget *scope)
{
    // The key comes from the table, not from the index: the third segment gets Ctrl+4.
    for (int i = 0; i < mLayoutSwitch->count(); ++i)
        addButtonShortcut(mLayoutSwitch->segmentButton(i), {QKeySequence(Qt::CTRL | layoutChoices[i].key)}, scope);
    // Ctrl+= is Ctrl++ without Shift on most keyboards; both work.
    addButtonShortcut(mIncreaseFont, {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)},
                      scope);
    addButtonShortcut(mDecreaseFont, {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, scope);
    addButtonShortcut(mRefresh, {QKeySequence(Qt::Key_F5)}, scope);
}

void ToolbarControls::render(const BootstrapCapabilities &capabilities, bool busy, WorkspaceLayoutMode mode,
                             const WorkspacePreferences &preferences, const QString &backendName)
{
    mBackend->render(backendName);

    const int selected = layoutChoiceIndex(mode);
    if (mLayoutSwitch->selectedIndex() != selected)
        mLayoutSwitch->setSelectedIndex(selected);
    for (int i = 0; i < mLayoutSwitch->count(); ++i)
        setEnabledIfChanged(mLayoutSwitch->segmentButton(i), !busy);

    // Both comparisons are strict, so the minus button goes off at exactly the smallest scale and
    // the plus button at exactly the largest.
    const double scale = preferences.fontScale();
    setEnabledIfChanged(mDecreaseFont, scale > WorkspacePreferences::minFontScale);
    setEnabledIfChanged(mIncreaseFont, scale < WorkspacePreferences::maxFontScale);
    const QString percent = fontScalePercentText(scale);
    if (mFontScale->text() != percent) {
        mFontScale->setText(percent);
        mFontScale->setAccessibleName(QStringLiteral("字体大小 ") + percent);
    }

    // Icon and tooltip stand for the mode a click leads to, not the current one: in light mode the
    // button shows dark_mode and offers white text on black.
    if (mShownColorMode != preferences.colorMode()) {
        mShownColorMode = preferences.colorMode();
        const bool light = preferences.colorMode() == WorkspaceColorMode::light;
        mColorMode->setIcon(materialIcon(light ? QStringLiteral("dark_mode") : QStringLiteral("light_mode")));
        const QString toolTip = light ? QStringLiteral("切换黑底白字") : QStringLiteral("切换白底黑字");
        mColorMode->setToolTip(toolTip);
        mColorMode->setAccessibleName(toolTip);
    }

    const bool notificationsEnabled = preferences.notificationsEnabled();
    if (mShownNotificationsEnabled != notificationsEnabled) {
        mShownNotificationsEnabled = notificationsEnabled;
        mNotifications->setIcon(
            materialIcon(notificationsEnabled ? QStringLiteral("notifications") : QStringLiteral("notifications_off")));
        mNotifications->setAccessibleDescription(notificationsEnabled ? QStringLiteral("已开启")
                                                                      : QStringLiteral("已关闭"));
    }
    // A click checks or unchecks the button at once; what counts is the preference it led to.
    if (mNotifications->isChecked() != notificationsEnabled)
        mNotifications->setChecked(notificationsEnabled);

    setEnabledIfChanged(mModelAccess, !busy);
    setEnabledIfChanged(mRefresh, !busy);
    setEnabledIfChanged(mStopAll, !busy && capabilities.stopAll);
}
