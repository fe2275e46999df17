/*
 * Builds a find bar that runs no search itself. Edits, button clicks and keys pressed in the field
 * leave as signals, and the outcome comes back through showResults, which fills the counter and
 * switches the arrows. The bar starts hidden and open() shows it; closing only emits
 * closeRequested, so the receiver has to hide it.
 */
#include "screens/conversation/conversation_find_bar.h"

#include "screens/conversation/event_search.h"
#include "theme/maltrove_style.h"
#include "theme/material_icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

QToolButton *iconButton(const QString &icon, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(materialIcon(icon));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    // Clicking a button leaves the keyboard in the text field, where the event filter handles
    // Enter and Esc.
    button->setFocusPolicy(Qt::NoFocus);
    setButtonVariant(button, ButtonVariant::icon);
    return button;
}

} // namespace

ConversationFindBar::ConversationFindBar(QWidget *parent)
    : QFrame(parent),
      mField(new QLineEdit(this)),
      mCount(new QLabel(this)),
      mPrevious(iconButton(QStringLiteral("keyboard_arrow_up"), QStringLiteral("上一个 (Shift+Enter)"), this)),
      mNext(iconButton(QStringLiteral("keyboard_arrow_down"), QStringLiteral("下一个 (Enter)"), this)),
      mClose(iconButton(QStringLiteral("close"), QStringLiteral("关闭 (Esc)"), this))
{
    setSurfaceRole(this, SurfaceRole::containerHigh);
    setFrameVariant(this, FrameVariant::outlined);
    setAccessibleName(QStringLiteral("查找"));
    mField->setPlaceholderText(QStringLiteral("在会话中查找"));
    mField->setAccessibleName(QStringLiteral("在会话中查找"));
    mField->setClearButtonEnabled(true);
    mField->setMinimumWidth(180);
    mField->installEventFilter(this);
    setTextStyle(mCount, TextStyleRole::labelMedium);
    setTextColorRole(mCount, TextColorRole::onSurfaceVariant);
    // Reserves room for three digits on each side, so the field beside it keeps its width while
    // shorter counts change.
    mCount->setMinimumWidth(QFontMetrics(mCount->font()).horizontalAdvance(QStringLiteral("000/000")));
    mCount->setAlignment(Qt::AlignCenter);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 6, 6);
    row->setSpacing(4);
    row->addWidget(mField, 1);
    row->addWidget(mCount);
    row->addWidget(mPrevious);
    row->addWidget(mNext);
    row->addWidget(mClose);

    connect(mField, &QLineEdit::textChanged, this, &ConversationFindBar::textChanged);
    connect(mPrevious, &QToolButton::clicked, this, &ConversationFindBar::previousRequested);
    connect(mNext, &QToolButton::clicked, this, &ConversationFindBar::nextRequested);
    connect(mClose, &QToolButton::clicked, this, &ConversationFindBar::closeRequested);
    // An explicit hide keeps the bar hidden when its parent is shown, until open() is called.
    hide();
}

void ConversationFindBar::open()
{
    show();
    raise();
    mField->setFocus(Qt::ShortcutFocusReason);
    mField->selectAll();
}

void ConversationFindBar::showResults(const EventSearch &search)
{
    const std::size_t count = search.matches().size();
    QString text;
    // The current index counts from zero: index 0 of 12 matches reads "1/12". An inactive search
    // leaves the label blank.
    if (search.active())
        text = count == 0 ? QStringLiteral("无结果") : QStringLiteral("%1/%2").arg(*search.current() + 1).arg(count);
    mCount->setText(text);
    // Any match requires current() to hold a value, as it is dereferenced here even without
    // checking active().
    mCount->setAccessibleName(count == 0 ? text
                                         : QStringLiteral("第 %1 个，共 %2 个").arg(*search.current() + 1).arg(count));
    mPrevious->setEnabled(count > 0);
    mNext->setEnabled(count > 0);
}

bool ConversationFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mField && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Tested as a bit, since keypad Enter also carries the keypad modifier.
            if (key->modifiers() & Qt::ShiftModifier)
                Q_EMIT previousRequested();
            else
                Q_EMIT nextRequested();
            // Returning true consumes the key, so neither the field nor its parents act on it too.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            Q_EMIT closeRequested();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}
