/*
 * Shows a page's script dialog as a card inside the page area, without blocking or giving an
 * answer. showDialog() and showSuppressed() update the labels and then both go through present(),
 * which brings the card to the front and announces it. The card starts hidden and its button
 * merely hides it, so the same widget serves one dialog after another.
 */
#include "screens/top_up/page_dialog_card.h"

#include "theme/maltrove_style.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A page may pass any amount of text; the card shows the start of it.
constexpr qsizetype longestMessage = 600;

QString headingFor(engine::WebViewDialogKind kind)
{
    // No default case, so a compiler can warn when a new kind is added; an alert leaves the switch
    // and gets the general heading below.
    switch (kind) {
    case engine::WebViewDialogKind::alert:
        break;
    case engine::WebViewDialogKind::confirm:
        return QStringLiteral("网页请求确认（已取消）");
    case engine::WebViewDialogKind::prompt:
        return QStringLiteral("网页请求输入（已取消）");
    }
    return QStringLiteral("网页提示");
}

} // namespace

PageDialogCard::PageDialogCard(QWidget *parent)
    : QWidget(parent),
      mHeading(new QLabel(this)),
      mMessage(new QLabel(this)),
      mSuppressed(new QLabel(QStringLiteral("已阻止此网页显示更多对话框"), this)),
      mDismiss(new QPushButton(QStringLiteral("确定"), this))
{
    setSurfaceRole(this, SurfaceRole::containerHighest);
    setFrameVariant(this, FrameVariant::outlined);
    setMaximumWidth(520);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    setTextStyle(mHeading, TextStyleRole::titleSmall);
    mMessage->setWordWrap(true);
    // The text comes from the page: with Qt's automatic format detection, markup in it could be
    // rendered instead of shown literally.
    mMessage->setTextFormat(Qt::PlainText);
    mMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextStyle(mSuppressed, TextStyleRole::bodySmall);
    setTextColorRole(mSuppressed, TextColorRole::onSurfaceVariant);
    mSuppressed->hide();
    // Keeps Enter in the surrounding dialog from pressing this button by default.
    mDismiss->setAutoDefault(false);
    connect(mDismiss, &QPushButton::clicked, this, &QWidget::hide);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 12, 8);
    column->setSpacing(8);
    column->addWidget(mHeading);
    column->addWidget(mMessage);
    column->addWidget(mSuppressed);
    auto *foot = new QHBoxLayout;
    foot->addStretch();
    foot->addWidget(mDismiss);
    column->addLayout(foot);
    hide();
}

void PageDialogCard::showDialog(engine::WebViewDialogKind kind, const QString &message)
{
    mHeading->setText(headingFor(kind));
    // A message of 600 UTF-16 units is shown whole; one of 601 becomes its first 600 followed by
    // an ellipsis.
    const QString shown = message.size() > longestMessage ? message.left(longestMessage) + QChar(0x2026) : message;
    mMessage->setText(shown);
    mMessage->setVisible(!shown.isEmpty());
    setAccessibleName(mHeading->text());
    setAccessibleDescription(shown);
    present();
}

void PageDialogCard::showSuppressed()
{
    // Nothing hides this note again, so it stays on the card for later dialogs too, even after the
    // card was dismissed.
    mSuppressed->show();
    present();
}

void PageDialogCard::present()
{
    show();
    raise();
    adjustSize();
    // Said by screen readers without taking the keyboard from where the operator is.
    QAccessibleEvent shown(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);
}
