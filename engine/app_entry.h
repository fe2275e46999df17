#pragma once

// The C entry that the engine calls in the application library.

class QWidget;

namespace engine {
class BinaryMessenger;
}

extern "C" {

struct MaltroveEntryContext {
    int argc; // the entry arguments: the host's command-line arguments after the program name
    const char *const *argv; // UTF-8; valid as long as the engine lives
    engine::BinaryMessenger *messenger;
    // The view to build the application into. It has a layout: add the root widget to view->layout()
    // so that it fills the view.
    QWidget *view;
};

// Returns 0 on success; anything else means the application could not start and the view is discarded.
// Must not throw.
int maltrove_app_main(const MaltroveEntryContext *context);

typedef int (*MaltroveAppMainFunction)(const MaltroveEntryContext *context);
}

#define MALTROVE_APP_ENTRY_NAME "maltrove_app_main"
#define MALTROVE_APP_EXPORT __attribute__((visibility("default")))
