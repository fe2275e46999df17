#pragma once

#include <QWidget>

class EventListView;

// The event list's viewport, a class of its own so that assistive tools see the list: its entries on
// screen as list items named by their text, then the widgets inside it (the live activity line).
class EventListViewport : public QWidget {
    Q_OBJECT

public:
    explicit EventListViewport(EventListView *view);

    EventListView *view() const { return mView; }

private:
    EventListView *mView;
};
