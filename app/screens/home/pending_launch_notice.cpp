/*
 * Lays out an icon beside a wrapping, selectable text, and mirrors the text into the accessible
 * name whenever it changes.
 */
#include "screens/home/pending_launch_notice.h"

#include "theme/maltrove_style.h"
#include "theme/material_icons.h"
#include "widgets/icon_view.h"

#include <QHBoxLayout>
#include <QLabel>

PendingLaunchNotice::PendingLaunchNotice(QWidget *parent) : QWidget(parent), mText(new QLabel(this))
{
    setSurfaceRole(this, SurfaceRole::secondaryContainer);
    auto *icon = new IconView(
        materialIcon(QStringLiteral("account_balance_wallet"), &m3::ColorScheme::onSecondaryContainer), 20, this);
    mText->setWordWrap(true);
    mText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextStyle(mText, TextStyleRole::bodyMedium);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    // Keeps the icon level with the first line when the text wraps, while the text's stretch takes
    // the remaining width.
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(mText, 1);
}

void PendingLaunchNotice::setText(const QString &text)
{
    // Repeated renders with the same text change nothing.
    if (text == mText->text())
        return;
    mText->setText(text);
    setAccessibleName(text);
}
