#pragma once

// The C entry of the web-view module, the shared library that holds the Qt WebEngine implementation.

class QString;
class QWidget;

namespace engine {
class WebViewController;
}

extern "C" {

// A new controller whose view is a child of `parent`, owned by the caller; null on failure, with the
// reason in `*error`. Must not throw.
typedef engine::WebViewController *(*MaltroveWebViewCreateFunction)(QWidget *parent, QString *error);
}

#define MALTROVE_WEBVIEW_CREATE_NAME "maltrove_webview_create_controller"
