#pragma once

#include "screens/conversation/event_list_item.h"

#include <QAccessibleActionInterface>
#include <QPointer>

class EventListView;

// A link, a code block's copy button or a tool output's fold action inside an entry of the event list,
// for assistive tools: a link named by its text with its address as description, or a button named by
// what it does ("复制代码", "展开输出"), each focusable and pressable. It reads the list when asked, so it
// stays right while the entry changes, and goes invalid when the entry no longer offers it.
class EventTargetAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    EventTargetAccessible(EventListView *view, std::size_t row, EventListItem::Target target,
                          QAccessibleInterface *entry);

    std::size_t row() const { return mRow; }
    const EventListItem::Target &target() const { return mTarget; }

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override { return mEntry; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text, const QString &) override { }
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    bool focused() const;

    QPointer<EventListView> mView;
    std::size_t mRow;
    EventListItem::Target mTarget;
    QAccessibleInterface *mEntry; // the entry's interface, which owns this one
};
