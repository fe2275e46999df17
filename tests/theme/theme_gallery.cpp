// Renders a gallery of the themed widgets in light and dark at 100 % and 130 % into PNG files, for
// looking at the styling by eye: theme_gallery [output directory, default /tmp].
#include "theme/maltrove_style.h"
#include "theme/material_icons.h"
#include "widgets/outlined_text_field.h"
#include "widgets/segmented_button.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Makes a button without a parent. The variant does not choose the icon's colour here, so callers
// pass a role that goes with it, such as onPrimary for filled. With an empty icon name the button
// stays text only and iconRole is unused.
QPushButton *button(const QString &text, ButtonVariant variant, const QString &icon = {},
                    SchemeRole iconRole = &m3::ColorScheme::primary)
{
    auto *b = new QPushButton(text);
    setButtonVariant(b, variant);
    if (!icon.isEmpty()) {
        b->setIcon(materialIcon(icon, iconRole));
        b->setIconSize(QSize(18, 18));
    }
    return b;
}

// These buttons show no text, so the tooltip is what names the action. Icons are 24 px here,
// against 18 px beside a text.
QToolButton *iconButton(const QString &icon, const QString &tooltip, ButtonVariant variant = ButtonVariant::icon,
                        SchemeRole role = &m3::ColorScheme::onSurfaceVariant)
{
    auto *b = new QToolButton;
    b->setIcon(materialIcon(icon, role));
    b->setIconSize(QSize(24, 24));
    b->setToolTip(tooltip);
    setButtonVariant(b, variant);
    return b;
}

// Without a colour the label gets no colour role at all, which leaves its colour to the theme's
// default for labels.
QLabel *text(const QString &content, TextStyleRole style, std::optional<TextColorRole> color = std::nullopt)
{
    auto *label = new QLabel(content);
    setTextStyle(label, style);
    if (color) {
        setTextColorRole(label, *color);
    }
    return label;
}

QLabel *iconLabel(const QString &icon, int size, SchemeRole role)
{
    auto *label = new QLabel;
    // The icon becomes a fixed pixmap at this point and will not be redrawn if the theme changes
    // later. That is enough here because main builds a new page for each theme.
    label->setPixmap(materialIcon(icon, role).pixmap(size, size));
    return label;
}

// The scale feeds just the percentage and the state of the enlarge button. Font sizes come from
// the theme that was applied before this call.
QWidget *toolbar(double scale)
{
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 8);
    row->addWidget(button("创建", ButtonVariant::filled, "add", &m3::ColorScheme::onPrimary));
    row->addWidget(button("最近会话", ButtonVariant::outlined, "history"));
    row->addWidget(button("余额 ¥12.30", ButtonVariant::outlined, "account_balance_wallet"));
    // Takes the spare width, which pushes what follows to the right edge.
    row->addStretch(1);
    auto *layout = new SegmentedButton;
    layout->setSegments({{"1", "crop_square"}, {"2", "view_column"}, {"4", "grid_view"}});
    layout->setSelectedIndex(1);
    row->addWidget(layout);
    row->addSpacing(8);
    row->addWidget(iconButton("remove", "字体缩小"));
    // Rounded because a scale such as 1.3 has no exact binary form; it gives 130, and 1.0 gives
    // 100.
    auto *percent = text(QStringLiteral("%1%").arg(qRound(scale * 100)), TextStyleRole::labelLarge);
    // The fixed width keeps the buttons on both sides in place whatever the number of digits.
    percent->setFixedWidth(56);
    percent->setAlignment(Qt::AlignCenter);
    row->addWidget(percent);
    auto *plus = iconButton("add", "字体放大");
    // At 1.3 the comparison is false and the button is drawn disabled; at 1.0 it is enabled. The
    // exact comparison works because main passes the same literal.
    plus->setEnabled(scale < 1.3);
    row->addWidget(plus);
    // Shows the mode a press would lead to, so the dark theme gets the light_mode icon.
    row->addWidget(iconButton(currentTheme().isDark ? "light_mode" : "dark_mode", "切换"));
    row->addWidget(iconButton("settings", "Codex 主通道"));
    row->addWidget(iconButton("refresh", "刷新"));
    auto *stop = iconButton("stop_circle", "停止全部");
    // Disabled so that the pictures include an icon button in that state.
    stop->setEnabled(false);
    row->addWidget(stop);
    row->addWidget(iconButton("info", "官网"));
    return bar;
}

QWidget *banner()
{
    auto *band = new QWidget;
    setSurfaceRole(band, SurfaceRole::primaryContainer);
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(16, 10, 16, 10);
    // A pixmap does not take its colour from the band, so the role matching primaryContainer is
    // named here.
    row->addWidget(iconLabel("account_balance_wallet", 20, &m3::ColorScheme::onPrimaryContainer));
    auto *message = new QLabel("NewAPI 已接入，请点击上方“余额”进行充值；充值到账后将自动开始当前任务。");
    // With wrapping, the label's height depends on its width, so the page's height does too.
    message->setWordWrap(true);
    row->addWidget(message, 1);
    return band;
}

// Stacks text fields in different states: with content, empty, with an error, disabled, and a bare
// QLineEdit without the wrapper for comparison. A row of buttons follows. The column owns what is
// added to its layout.
QWidget *fields()
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *filled = new OutlinedTextField(new QLineEdit("/home/dev/projects/maltrove"));
    filled->setLabelText("项目目录");
    layout->addWidget(filled);
    auto *empty = new OutlinedTextField(new QLineEdit);
    empty->setLabelText("输入");
    layout->addWidget(empty);
    auto *invalid = new OutlinedTextField(new QLineEdit);
    invalid->setLabelText("项目目录");
    invalid->setErrorText(QString("请输入项目目录"));
    layout->addWidget(invalid);
    auto *readOnly = new OutlinedTextField(new QPlainTextEdit("历史会话不能继续输入"));
    readOnly->setLabelText("只读历史");
    // The state drawn here is disabled; the editor's read-only flag is not set.
    readOnly->setEnabled(false);
    // A QPlainTextEdit expands to fill free height, so without a fixed height it would compete
    // with the stretch at the bottom of the column.
    readOnly->editor()->setFixedHeight(48);
    layout->addWidget(readOnly);
    auto *plainField = new QLineEdit;
    plainField->setPlaceholderText("未包装的输入框");
    layout->addWidget(plainField);
    // Has no parent until addLayout below, which also gives the buttons to the column.
    auto *chips = new QHBoxLayout;
    chips->addWidget(button("粘贴图片 1.png", ButtonVariant::chip, "close", &m3::ColorScheme::onSurfaceVariant));
    chips->addWidget(button("发送", ButtonVariant::tonal, "send", &m3::ColorScheme::onSecondaryContainer));
    auto *disabled = button("发送", ButtonVariant::filled, "send", &m3::ColorScheme::onPrimary);
    disabled->setEnabled(false);
    chips->addWidget(disabled);
    chips->addStretch(1);
    layout->addLayout(chips);
    layout->addStretch(1);
    return column;
}

// One flag drives three things together: the frame variant, the title's colour and the status text
// on the right.
QWidget *sessionRow(const QString &title, const QString &path, bool active)
{
    auto *row = new QWidget;
    setFrameVariant(row, active ? FrameVariant::outlinedSelected : FrameVariant::outlined);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    // Both branches of the conditional need one type, so the role is wrapped in an optional to
    // which nullopt can convert.
    lines->addWidget(
        text(title, TextStyleRole::titleMedium, active ? std::optional(TextColorRole::primary) : std::nullopt));
    lines->addWidget(text(path, TextStyleRole::bodyMedium, TextColorRole::onSurfaceVariant));
    lines->addWidget(text("最后交互：2024-05-01 09:30", TextStyleRole::bodySmall, TextColorRole::onSurfaceVariant));
    layout->addLayout(lines, 1);
    layout->addWidget(text(active ? "运行中" : "已完成", TextStyleRole::labelMedium, TextColorRole::onSurfaceVariant));
    return row;
}

// A plain widget and not a QDialog, so it can sit in the grid and be captured with the page
// instead of opening a window of its own.
QWidget *dialog()
{
    auto *card = new QWidget;
    setSurfaceRole(card, SurfaceRole::containerHigh);
    // The name ties the rule below to this widget. A style sheet without a selector would also
    // apply to the children and round their corners.
    card->setObjectName("card");
    card->setStyleSheet("#card { border-radius: 28px; }");
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(text("最近会话", TextStyleRole::headlineSmall));
    layout->addWidget(sessionRow("修复登录页面的样式问题", "/home/dev/web", true));
    // A session without initial input: its path takes the title's place and the second line
    // carries the notice.
    layout->addWidget(sessionRow("/home/dev/api", "无初始输入", false));
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    // No variant is set, so this shows the default push button beside a filled one.
    actions->addWidget(new QPushButton("取消"));
    actions->addWidget(button("创建", ButtonVariant::filled));
    layout->addLayout(actions);
    layout->addStretch(1);
    return card;
}

// Builds a session tile from top to bottom: a header with the picker, two messages, a status line,
// the running indicator and the input row. It reads currentTheme() for a colour and a size, so the
// theme must be applied first.
QWidget *tile()
{
    auto *frame = new QWidget;
    setFrameVariant(frame, FrameVariant::outlined);
    auto *layout = new QVBoxLayout(frame);
    // Keeps the content 1 px inside the frame, so the header's background does not cover its edge.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    auto *header = new QWidget;
    setSurfaceRole(header, SurfaceRole::containerHighest);
    header->setObjectName("header");
    // Only the top corners are rounded because the body continues straight below the header.
    header->setStyleSheet("#header { border-top-left-radius: 11px; border-top-right-radius: 11px; }");
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 4, 4, 4);
    auto *picker = new QComboBox;
    picker->setProperty("m3Combo", "plain");
    picker->addItems({"修复登录页面的样式问题", "/home/dev/api"});
    headerRow->addWidget(picker, 1);
    headerRow->addWidget(iconButton("fullscreen", "最大化"));
    layout->addWidget(header);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(12, 8, 12, 12);
    body->setSpacing(8);
    // Appends one message block to the body, so the order of the calls is the order on screen. The
    // blocks share an object name, but each has its own sheet, so the rules do not meet.
    const auto event = [&](const QString &head, const QString &content) {
        auto *block = new QWidget;
        block->setAttribute(Qt::WA_StyledBackground);
        block->setObjectName("block");
        // The colour is written into the sheet as text at this moment, so the block keeps it even
        // if the theme changes later.
        block->setStyleSheet(QStringLiteral("#block { border-left: 3px solid %1; }")
                                 .arg(qcolor(currentTheme().colorScheme.outlineVariant).name()));
        auto *lines = new QVBoxLayout(block);
        lines->setContentsMargins(11, 0, 0, 0);
        lines->addWidget(text(head, TextStyleRole::labelSmall, TextColorRole::onSurfaceVariant));
        auto *bodyText = text(content, TextStyleRole::bodyMedium);
        bodyText->setWordWrap(true);
        lines->addWidget(bodyText);
        body->addWidget(block);
    };
    event("用户", "请修复登录页面在窄屏下按钮重叠的问题。");
    event("助手", "已定位到样式表中的固定宽度，正在修改并运行测试。");
    auto *status = text("执行结束 · 用时 42 秒", TextStyleRole::titleSmall, TextColorRole::onSurfaceVariant);
    status->setAlignment(Qt::AlignCenter);
    body->addWidget(status);
    body->addStretch(1);
    auto *activity = new QHBoxLayout;
    activity->addStretch(1);
    // One value sizes both the icon and the text beside it. A titleSmall size of 14 would give 21
    // pixels.
    const int f = qRound(currentTheme().fontSize(TextStyleRole::titleSmall) * 1.5);
    activity->addWidget(iconLabel("sync", f, &m3::ColorScheme::primary));
    auto *running = new QLabel("正在运行 · 12 秒");
    running->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 700;").arg(f));
    setTextColorRole(running, TextColorRole::primary);
    activity->addWidget(running);
    activity->addWidget(iconButton("stop_circle", "停止当前任务", ButtonVariant::icon, &m3::ColorScheme::error));
    activity->addStretch(1);
    body->addLayout(activity);
    auto *inputRow = new QHBoxLayout;
    auto *prompt = new OutlinedTextField(new QPlainTextEdit);
    prompt->setLabelText("更正输入");
    prompt->editor()->setFixedHeight(40);
    inputRow->addWidget(prompt, 1);
    // Stretch 0 leaves the spare width to the prompt, and the alignment keeps the button at the
    // bottom of the row.
    inputRow->addWidget(iconButton("send", "发送", ButtonVariant::filledIcon, &m3::ColorScheme::onPrimary), 0,
                        Qt::AlignBottom);
    body->addLayout(inputRow);
    layout->addLayout(body);
    return frame;
}

QWidget *extras()
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *tabs = new QTabWidget;
    tabs->addTab(text("NewAPI 账户已连接", TextStyleRole::bodyMedium), "NewAPI");
    tabs->addTab(new QWidget, "GiteeAI");
    tabs->addTab(new QWidget, "主通道");
    // Limits the tab widget, which would otherwise take spare height from the rest of the column.
    tabs->setFixedHeight(90);
    layout->addWidget(tabs);
    auto *list = new QListWidget;
    // Thirty rows are far more than fit into the 130 px set below, so the list has to scroll. Both
    // %1 markers take the same number: 2 gives project-2.
    for (int i = 1; i <= 30; ++i) {
        list->addItem(QStringLiteral("会话 %1 · /home/dev/project-%1").arg(i));
    }
    // Rows count from 0, so the entry numbered 2 is selected.
    list->setCurrentRow(1);
    list->setFixedHeight(130);
    layout->addWidget(list);
    // A still copy of a snack bar made from ordinary widgets, so that it is part of the page.
    auto *snack = new QWidget;
    setSurfaceRole(snack, SurfaceRole::inverse);
    auto *snackRow = new QHBoxLayout(snack);
    snackRow->setContentsMargins(16, 4, 8, 4);
    snackRow->addWidget(new QLabel("图片上传失败"), 1);
    snackRow->addWidget(button("重试", ButtonVariant::snackBarAction));
    layout->addWidget(snack);
    // A label stands in for the tooltip, since a real one is a separate window and would be
    // missing from page->grab().
    auto *tip = new QLabel("字体放大");
    setSurfaceRole(tip, SurfaceRole::inverse);
    setTextStyle(tip, TextStyleRole::bodySmall);
    tip->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(tip, 0, Qt::AlignLeft);
    layout->addWidget(text("无法连接 Maltrove 后端", TextStyleRole::bodyMedium, TextColorRole::error));
    layout->addWidget(text("标题大 Title large", TextStyleRole::titleLarge));
    layout->addWidget(text("正文 Body medium：中文界面文字", TextStyleRole::bodyMedium));
    layout->addWidget(text("标签 Label small", TextStyleRole::labelSmall, TextColorRole::onSurfaceVariant));
    layout->addStretch(1);
    return column;
}

// Puts the sections together: toolbar, error line and banner across the full width, then a grid of
// two by two. Only the toolbar needs the scale; the other sections depend on the theme already
// applied to the application.
QWidget *gallery(double scale)
{
    auto *page = new QWidget;
    page->setAttribute(Qt::WA_StyledBackground);
    setSurfaceRole(page, SurfaceRole::surface);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(12);
    layout->addWidget(toolbar(scale));
    auto *error = text("无法连接 Maltrove 后端", TextStyleRole::bodyMedium, TextColorRole::error);
    error->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(error);
    layout->addWidget(banner());
    auto *grid = new QGridLayout;
    grid->setContentsMargins(16, 0, 16, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    grid->addWidget(fields(), 0, 0);
    grid->addWidget(dialog(), 0, 1);
    grid->addWidget(tile(), 1, 0);
    grid->addWidget(extras(), 1, 1);
    // Equal stretch shares the spare width evenly between the columns.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    return page;
}

} // namespace

// Makes one picture for each pair of mode and scale, four in total, and prints each path. The
// first file that cannot be written ends the run with exit code 1.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The directory is not created here; if it does not exist, saving fails.
    const QString directory = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    for (auto mode : {WorkspaceColorMode::light, WorkspaceColorMode::dark}) {
        for (double scale : {1.0, 1.3}) {
            // Must come before gallery(), which reads currentTheme() and fixes some colours, sizes
            // and pixmaps while building.
            applyTheme(app,
                       themeForWorkspacePreferences(WorkspacePreferences(WorkspaceLayoutMode::single, scale, mode)));
            QWidget *page = gallery(scale);
            page->resize(1180, page->sizeHint().height());
            page->show();
            app.processEvents();
            // Size hints can change once showing the page has polished its widgets and laid them
            // out, so the height is taken a second time. With the first height alone, content
            // could be squeezed or cut off in the picture.
            page->resize(1180, page->sizeHint().height());
            app.processEvents();
            const QString file = QStringLiteral("%1/maltrove-gallery-%2-%3.png")
                                     .arg(directory, QString::fromLatin1(workspaceColorModeName(mode)))
                                     .arg(qRound(scale * 100));
            if (!page->grab().save(file)) {
                qCritical("cannot write %s", qPrintable(file));
                return 1;
            }
            qInfo("%s", qPrintable(file));
            // Deletes the page with its children before the next theme is applied, so no widgets
            // of the previous theme remain.
            delete page;
        }
    }
    return 0;
}
