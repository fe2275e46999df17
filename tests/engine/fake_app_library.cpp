// A stand-in application library: builds a label listing its entry arguments, so tests can see what the
// engine passed in.

#include "engine/app_entry.h"

#include <QLabel>
#include <QLayout>
#include <QStringList>
#include <QWidget>

namespace {
engine::BinaryMessenger* receivedMessenger = nullptr;
}

extern "C" MALTROVE_APP_EXPORT int maltrove_app_main(const MaltroveEntryContext* context)
{
    receivedMessenger = context->messenger;
    QStringList arguments;
    for (int index = 0; index < context->argc; ++index)
        arguments << QString::fromUtf8(context->argv[index]);
    auto* label = new QLabel(arguments.join(QLatin1Char('|')), context->view);
    label->setObjectName(QStringLiteral("FakeAppRoot"));
    context->view->layout()->addWidget(label);
    return 0;
}

extern "C" MALTROVE_APP_EXPORT int fake_app_main_failing(const MaltroveEntryContext*)
{
    return 3;
}

extern "C" MALTROVE_APP_EXPORT engine::BinaryMessenger* fake_app_received_messenger()
{
    return receivedMessenger;
}
