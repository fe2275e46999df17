/*
 * Shows a centred heading and one selectable line of text, which stays empty until render fills it
 * from the bootstrap record; each later render replaces it.
 */
#include "screens/signed_in_placeholder.h"

#include "api/bootstrap_records.h"
#include "theme/maltrove_style.h"

#include <QLabel>
#include <QVBoxLayout>

SignedInPlaceholder::SignedInPlaceholder(QWidget *parent) : QWidget(parent), mSummary(new QLabel(this))
{
    auto *heading = new QLabel(QStringLiteral("Maltrove"), this);
    setTextStyle(heading, TextStyleRole::headlineMedium);
    heading->setAlignment(Qt::AlignCenter);
    mSummary->setAlignment(Qt::AlignCenter);
    mSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(this);
    // This stretch and the one at the end share the spare height, which keeps the two labels
    // vertically centred.
    layout->addStretch();
    layout->addWidget(heading);
    layout->addWidget(mSummary);
    layout->addStretch();
}

void SignedInPlaceholder::render(const BootstrapInfo &bootstrap)
{
    // The two-string arg fills %1 and %2 in one pass, so a marker inside the product's text is not
    // taken for the version's place.
    mSummary->setText(QStringLiteral("已连接 %1 · API %2 · %3 个会话")
                          .arg(bootstrap.product, bootstrap.apiVersion)
                          .arg(bootstrap.sessions.size()));
}
