// A stand-in application library: builds a label listing its entry arguments, so tests can see what the
// engine passed in. Given "--print-and-close" it also prints them and closes its window once it is shown.

#include "engine/app_entry.h"

#include <QLabel>
#include <QLayout>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {
engine::BinaryMessenger *receivedMessenger = nullptr;
}

extern "C" MALTROVE_APP_EXPORT int maltrove_app_main(const MaltroveEntryContext *context)
{
    receivedMessenger = context->messenger;
    QStringList arguments;
    for (int index = 0; index < context->argc; ++index)
        arguments << QString::fromUtf8(context->argv[index]);
    auto *label = new QLabel(arguments.join(QLatin1Char('|')), context->view);
    label->setObjectName(QStringLiteral("FakeAppRoot"));
    context->view->layout()->addWidget(label);

    if (arguments.contains(QStringLiteral("--print-and-close"))) {
        std::printf("arguments: %s\n", qUtf8Printable(label->text()));
        std::fflush(stdout);
        auto *poll = new QTimer(label);
        QObject::connect(poll, &QTimer::timeout, label, [label] {
            if (label->window()->isVisible())
                label->window()->close();
        });
        poll->start(10);
    }
    return 0;
}

extern "C" MALTROVE_APP_EXPORT int fake_app_main_failing(const MaltroveEntryContext *)
{
    return 3;
}

extern "C" MALTROVE_APP_EXPORT engine::BinaryMessenger *fake_app_received_messenger()
{
    return receivedMessenger;
}
