/*
 * Presents the event list to Qt's accessibility framework as a tree: the list holds the entries on
 * screen and then the visible widgets of the viewport, and an entry holds its links and buttons.
 * Control starts at the factory, which makes the list's interface; the list makes entries and the
 * entries make targets, each when first asked for. Lists and entries keep the ids of what they
 * made and look an interface up again before reusing it. Announcing keyboard focus takes the same
 * path, through the list to the focused target.
 */
#include "screens/conversation/event_list_accessibility.h"

#include "screens/conversation/event_list_view.h"
#include "screens/conversation/event_target_accessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <map>
#include <tuple>

namespace {

// The child whose rectangle holds `point` (in screen coordinates), if any.
QAccessibleInterface *childContaining(const QAccessibleInterface &parent, QPoint point)
{
    // Children are tried in index order, so the first wins where rectangles overlap. An empty
    // rectangle contains no point, which keeps entries that are not on screen from being hit.
    for (int i = 0; i < parent.childCount(); ++i) {
        QAccessibleInterface *candidate = parent.child(i);
        if (candidate && candidate->rect().contains(point))
            return candidate;
    }
    return nullptr;
}

// One entry on screen, holding its links and buttons. It reads the entry when asked, so it stays right
// while the entry grows.
class EventEntryAccessible : public QAccessibleInterface {
public:
    EventEntryAccessible(EventListView *view, std::size_t row) : mView(view), mRow(row) { }

    // An entry has no QObject whose end would remove its targets' interfaces, so it deletes them
    // itself when the list deletes it.
    ~EventEntryAccessible() override
    {
        for (const auto &[key, id] : mTargets)
            QAccessible::deleteAccessibleInterface(id);
    }

    std::size_t row() const { return mRow; }

    // The pointer turns null when the view is destroyed, and a row may stop being the start of an
    // entry. The methods that read the row from the view check this first.
    bool isValid() const override { return mView && mView->rows().isRowStart(mRow); }
    // With no object to compare, the list finds an entry's index through the ids it keeps.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return mView ? mView->window()->windowHandle() : nullptr; }
    // The parent is the viewport's interface, not the view's, because the factory answers for the
    // viewport class.
    QAccessibleInterface *parent() const override
    {
        return mView ? QAccessible::queryAccessibleInterface(mView->viewport()) : nullptr;
    }

    int childCount() const override { return isValid() ? static_cast<int>(mView->targetsOf(mRow).size()) : 0; }

    QAccessibleInterface *child(int index) const override
    {
        if (!isValid() || index < 0)
            return nullptr;
        // Targets are read afresh, so an index counts against the entry as it is now: with two
        // targets, index 2 gives null.
        const std::vector<EventListItem::Target> targets = mView->targetsOf(mRow);
        return index < static_cast<int>(targets.size()) ? target(targets[index]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // A null child or one of another class fails the cast and gives -1. The rest is matched by
        // sameAs and not by position, since the entry may have gained targets since the interface
        // was made.
        const auto *known = dynamic_cast<const EventTargetAccessible *>(child);
        if (!known || !isValid())
            return -1;
        const std::vector<EventListItem::Target> targets = mView->targetsOf(mRow);
        const auto found = std::find_if(targets.begin(), targets.end(),
                                        [&](const EventListItem::Target &t) { return t.sameAs(known->target()); });
        return found == targets.end() ? -1 : static_cast<int>(found - targets.begin());
    }

    QAccessibleInterface *childAt(int x, int y) const override { return childContaining(*this, QPoint(x, y)); }

    // The interface of one of the entry's targets, made when first asked for.
    QAccessibleInterface *target(const EventListItem::Target &target) const
    {
        // The link's address is not part of the key; kind, code block and text range tell targets
        // apart.
        const TargetKey key{static_cast<int>(target.kind), target.codeBlock, target.text.start, target.text.end};
        const auto found = mTargets.find(key);
        if (found != mTargets.end()) {
            // The id may outlive its interface. Then the lookup gives null, and a new interface is
            // made and its id replaces the old one.
            if (QAccessibleInterface *known = QAccessible::accessibleInterface(found->second))
                return known;
        }
        auto *created = new EventTargetAccessible(mView, mRow, target, const_cast<EventEntryAccessible *>(this));
        // Registering hands the interface to QAccessible, so it must be deleted by id and not with
        // delete.
        mTargets[key] = QAccessible::registerAccessibleInterface(created);
        return created;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind != QAccessible::Name || !isValid())
            return QString();
        return mView->accessibleText(mRow);
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // Only the corner needs mapping, as the size is the same on screen: with the viewport at
        // (100, 200), an entry at (0, 30) starts at (100, 230).
        const QRect local = mView->rowRect(mRow);
        return local.isNull() ? QRect() : QRect(mView->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        state.selectable = true;
        // Validity is tested first so that a destroyed view is not asked for a rectangle.
        state.invisible = !isValid() || mView->rowRect(mRow).isNull();
        return state;
    }

private:
    using TargetKey = std::tuple<int, int, qsizetype, qsizetype>; // kind, code block, link text
    QPointer<EventListView> mView;
    std::size_t mRow;
    // Mutable because the const accessors fill it on demand. Ids stay until the entry's interface
    // is destroyed.
    mutable std::map<TargetKey, QAccessible::Id> mTargets;
};

// The list itself. Child indexes run through the visible rows and then the widgets: with five rows
// and one widget, 0 to 4 are entries and 5 is the widget. childCount, child and indexOfChild must
// keep to this order.
class EventListAccessible : public QAccessibleWidget {
public:
    explicit EventListAccessible(EventListViewport *viewport) : QAccessibleWidget(viewport, QAccessible::List) { }

    // Deleting an entry's interface deletes its targets' interfaces too, through its destructor.
    ~EventListAccessible() override
    {
        for (const auto &[row, id] : mEntries)
            QAccessible::deleteAccessibleInterface(id);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return view()->accessibleName();
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return static_cast<int>(view()->visibleRows().size() + widgets().size()); }

    QAccessibleInterface *child(int index) const override
    {
        const auto rows = view()->visibleRows();
        // A negative index would pass the next test and read before the start of the rows.
        if (index < 0)
            return nullptr;
        if (index < static_cast<int>(rows.size()))
            return entry(rows[index].row);
        const auto children = widgets();
        const std::size_t widgetIndex = index - rows.size();
        return widgetIndex < children.size() ? QAccessible::queryAccessibleInterface(children[widgetIndex]) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto rows = view()->visibleRows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Looks only among interfaces already made, and makes none: one that was never handed
            // out cannot be the child asked about.
            const auto found = mEntries.find(rows[i].row);
            if (found != mEntries.end() && QAccessible::accessibleInterface(found->second) == child)
                return static_cast<int>(i);
        }
        const auto children = widgets();
        for (std::size_t i = 0; i < children.size(); ++i) {
            // Widgets have interfaces of Qt's own, absent from mEntries, so they are compared by
            // object.
            if (child && child->object() == children[i])
                return static_cast<int>(rows.size() + i);
        }
        return -1;
    }

    QAccessibleInterface *childAt(int x, int y) const override { return childContaining(*this, QPoint(x, y)); }

    QAccessibleInterface *focusChild() const override
    {
        const std::optional<EventListView::RowTarget> &focused = view()->focusedTarget();
        // The row is checked because the view drops a stale target only when focusedTargetCurrent
        // runs.
        if (!focused || !view()->hasFocus() || !view()->rows().isRowStart(focused->row))
            return nullptr;
        return entry(focused->row)->target(focused->target);
    }

private:
    EventListView *view() const { return static_cast<EventListViewport *>(widget())->view(); }

    // The interface of an entry, made when first asked for.
    EventEntryAccessible *entry(std::size_t row) const
    {
        const auto found = mEntries.find(row);
        if (found != mEntries.end()) {
            // The cast holds because only this method puts ids into the map, and only for entries.
            if (QAccessibleInterface *known = QAccessible::accessibleInterface(found->second))
                return static_cast<EventEntryAccessible *>(known);
        }
        // Interfaces of entries long scrolled away are let go, so that a long session does not pile them up.
        if (mEntries.size() > 512) {
            // Reached only when an entry has to be made while more than 512 are kept. Those off
            // screen go, and visible ones keep their interfaces and ids.
            const auto rows = view()->visibleRows();
            for (auto it = mEntries.begin(); it != mEntries.end();) {
                const bool visible =
                    std::any_of(rows.begin(), rows.end(), [&](const auto &r) { return r.row == it->first; });
                if (visible) {
                    ++it;
                } else {
                    QAccessible::deleteAccessibleInterface(it->second);
                    it = mEntries.erase(it);
                }
            }
        }
        // Made after the sweep, so that a row off screen, such as one holding the focused target,
        // is not removed at once.
        auto *created = new EventEntryAccessible(view(), row);
        mEntries[row] = QAccessible::registerAccessibleInterface(created);
        return created;
    }

    // Direct children only, and just the visible ones, so a widget that is hidden drops out of the
    // indexes.
    std::vector<QWidget *> widgets() const
    {
        std::vector<QWidget *> shown;
        for (QObject *object : widget()->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && child->isVisible())
                shown.push_back(child);
        }
        return shown;
    }

    mutable std::map<std::size_t, QAccessible::Id> mEntries;
};

// Qt calls this with a class name and an object. Null means the class is not handled here, and Qt
// goes on looking.
QAccessibleInterface *eventListAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("EventListViewport") && object && object->isWidgetType())
        return new EventListAccessible(static_cast<EventListViewport *>(object));
    return nullptr;
}

} // namespace

// Does nothing unless an assistive tool is listening, which spares making interfaces nobody reads.
void announceFocusedTarget(EventListView &view)
{
    if (!QAccessible::isActive())
        return;
    auto *list = dynamic_cast<EventListAccessible *>(QAccessible::queryAccessibleInterface(view.viewport()));
    QAccessibleInterface *focused = list ? list->focusChild() : nullptr;
    if (focused) {
        QAccessibleEvent event(focused, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    } else {
        // The view is named here and not its viewport, as the view is what takes the keyboard
        // focus.
        QAccessibleEvent event(&view, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

EventListViewport::EventListViewport(EventListView *view) : QWidget(view), mView(view)
{
    // A static initializer runs once however many viewports are made, and installs the factory
    // before the first viewport can be queried.
    static const bool installed = [] {
        QAccessible::installFactory(eventListAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
