#pragma once

#include <QWidget>

class EventListView;

// The event list's viewport, a class of its own so that assistive tools see the list: its entries on
// screen as list items named by their text, each holding its links and buttons, then the widgets inside
// it (the live activity line).
class EventListViewport : public QWidget {
    Q_OBJECT

public:
    explicit EventListViewport(EventListView *view);

    EventListView *view() const { return mView; }

private:
    EventListView *mView;
};

// Tells assistive tools where the keyboard is in the list: on its focused target, or on the list itself.
void announceFocusedTarget(EventListView &view);
