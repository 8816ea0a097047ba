// The accessibility interfaces that let assistive technology press a view's rows, name a widget's role and
// skip a decoration.

#include "Korvane/Widgets/ActivatableRows.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>

#include <utility>
#include <vector>

namespace Korvane {
namespace {

// Answers accessibility queries for widgets that carry one of three dynamic properties. The public
// functions set a property and see that one factory is installed; when Qt asks for a widget's
// interface, the factory reads the properties and picks a row list, a hidden widget, a fixed role
// or nothing. A row list makes its row interfaces on demand, registers them with Qt and keeps them
// in a cache, deleting them once their row is gone or the list itself is destroyed. Presses and
// further actions go back through the view and its model.
const char* const marker = "korvaneActivatableRows";
const char* const roleMarker = "korvaneAccessibleRole";
const char* const hiddenMarker = "korvaneAccessibleHidden";

class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        auto state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
    // Empty for every kind of text, so a tooltip or accessible name set on the widget is not read
    // out either.
    QString text(QAccessible::Text) const override { return {}; }
};

// A row has no QObject of its own, so object() is null and Qt knows the interface only by the id
// it is registered under. The persistent index follows the row when others are inserted or removed
// before it and turns invalid when the row goes; the QPointer does the same for the view.
// isValid() covers both, so it must be checked before either is used.
class RowAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(QAbstractItemView* view, const QModelIndex& index) : view_(view), index_(index) {}

    bool isValid() const override { return view_ && index_.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid()) return {};
        const QModelIndex index(index_);
        if (kind == QAccessible::Name) {
            const auto spoken = index.data(Qt::AccessibleTextRole).toString();
            return spoken.isEmpty() ? index.data(Qt::DisplayRole).toString() : spoken;
        }
        if (kind == QAccessible::Description) {
            const auto description = index.data(Qt::AccessibleDescriptionRole).toString();
            return description.isEmpty() ? index.data(Qt::ToolTipRole).toString() : description;
        }
        return {};
    }

    QRect rect() const override
    {
        if (!isValid()) return {};
        const auto box = view_->visualRect(QModelIndex(index_));
        // visualRect() is in viewport coordinates, while accessibility rectangles are in screen
        // coordinates.
        return {view_->viewport()->mapToGlobal(box.topLeft()), box.size()};
    }

    QAccessible::Role role() const override { return pressable() ? QAccessible::ListItem : QAccessible::StaticText; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QModelIndex index(index_);
        const auto box = view_->visualRect(index);
        state.invisible = !view_->isVisible() || box.isEmpty();
        // A row can have a box and still be out of sight: one at y 240 in a viewport 200 high is
        // offscreen but not invisible. An invisible row counts as offscreen too.
        state.offscreen = state.invisible || !view_->viewport()->rect().intersects(box);
        state.disabled = !(index.flags() & Qt::ItemIsEnabled);
        if (pressable()) {
            state.focusable = true;
            state.focused = view_->hasFocus() && view_->currentIndex() == index;
            state.selectable = true;
            state.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index);
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        auto names = pressable() ? QStringList{pressAction()} : QStringList{};
        // The row's own actions are offered even when it is not pressable, so a plain text row can
        // still have some.
        if (isValid()) names << QModelIndex(index_).data(rowActionsRole).toStringList();
        return names;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    void doAction(const QString& name) override
    {
        if (!isValid()) return;
        const QModelIndex index(index_);
        // The row's own actions are tried before the press, so one that shares the press action's
        // name goes to the model. Writing the name back under rowActionsRole is how the model is
        // told which action was chosen.
        if (index.data(rowActionsRole).toStringList().contains(name)) {
            view_->model()->setData(index, name, rowActionsRole);
            return;
        }
        if (name != pressAction() || !pressable()) return;
        // The row becomes current before the signal goes out, so a slot that reads the view's
        // current index finds the pressed row.
        view_->setCurrentIndex(index);
        Q_EMIT view_->activated(index);
    }

    const QPersistentModelIndex& index() const { return index_; }

private:
    // Both flags have to be set: a selectable but disabled row, or an enabled one that cannot be
    // selected, is published as static text and offers no press.
    bool pressable() const
    {
        return isValid() && (QModelIndex(index_).flags() & (Qt::ItemIsSelectable | Qt::ItemIsEnabled)) ==
                                (Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }

    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// The view with its rows (column 0) as children; each row's interface lives as long as its row.
class RowsAccessible final : public QAccessibleWidget {
public:
    explicit RowsAccessible(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~RowsAccessible() override { forget(); }

    int childCount() const override { return static_cast<int>(rows().size()); }

    // Although const, this fills the cache. It also deletes the interfaces of removed rows, so a
    // pointer obtained earlier for such a row must not be used after another call.
    QAccessibleInterface* child(int at) const override
    {
        const auto shown = rows();
        if (at < 0 || at >= static_cast<int>(shown.size())) return nullptr;
        const QPersistentModelIndex index(shown[static_cast<std::size_t>(at)]);
        auto& cache = const_cast<RowsAccessible*>(this)->cache_;
        std::erase_if(cache, [](const auto& entry) {
            if (entry.first->isValid()) return false;
            QAccessible::deleteAccessibleInterface(entry.second);
            return true;
        });
        // A row already published gets its existing interface back, and with it the same id. The
        // comparison uses persistent indexes, so a row that has moved since is still found.
        for (const auto& [row, id] : cache)
            if (row->index() == index) return row;
        auto* row = new RowAccessible(view(), index);
        // The id is kept beside the pointer because the interface is later deleted through Qt's
        // registry by that id, not with a plain delete.
        cache.emplace_back(row, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    // An interface of another kind, a removed row or a row now hidden gives -1. The number counts
    // shown rows, matching what child() takes.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        if (!row || !row->isValid()) return -1;
        const auto shown = rows();
        for (std::size_t at = 0; at < shown.size(); ++at)
            if (shown[at] == QModelIndex(row->index())) return static_cast<int>(at);
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const auto point = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const auto index = view()->indexAt(point);
        if (!index.isValid()) return nullptr;
        const auto shown = rows();
        // A hit in any column is taken back to column 0, the one rows() lists. An item nested
        // below a top row matches none of them and gives null.
        for (std::size_t at = 0; at < shown.size(); ++at)
            if (shown[at] == index.siblingAtColumn(0)) return child(static_cast<int>(at));
        return nullptr;
    }

private:
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }

    // Built afresh on each call, so it follows the model without listening to its signals. Hidden
    // rows have an empty box and are left out, so child numbers can differ from model rows: with
    // rows 0, 1 and 2 and row 1 hidden, child 1 is row 2.
    std::vector<QModelIndex> rows() const
    {
        std::vector<QModelIndex> shown;
        const auto* model = view()->model();
        if (!model) return shown;
        for (int row = 0; row < model->rowCount(view()->rootIndex()); ++row) {
            const auto index = model->index(row, 0, view()->rootIndex());
            if (!view()->visualRect(index).isEmpty()) shown.push_back(index);
        }
        return shown;
    }

    // The rows have no QObject whose destruction would drop them from Qt's registry, so the list
    // has to delete them when it goes.
    void forget()
    {
        for (const auto& entry : cache_) QAccessible::deleteAccessibleInterface(entry.second);
        cache_.clear();
    }

    std::vector<std::pair<RowAccessible*, QAccessible::Id>> cache_;
};

// The order settles which marker wins when a widget has several: rows, then hidden, then role.
// Null leaves the widget to the other factories and Qt's own interfaces.
QAccessibleInterface* rowsFactory(const QString&, QObject* object)
{
    auto* view = qobject_cast<QAbstractItemView*>(object);
    if (view && view->property(marker).toBool()) return new RowsAccessible(view);
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->property(hiddenMarker).toBool()) return new HiddenAccessible(widget);
    // A property never set reads as an invalid QVariant, so a role whose number is 0 still counts
    // as set.
    if (const auto role = widget ? widget->property(roleMarker) : QVariant(); role.isValid())
        return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    return nullptr;
}

void installFactory()
{
    static const bool installed = (QAccessible::installFactory(rowsFactory), true);
    (void)installed;
}

} // namespace

// Sets only the marker and leaves an interface Qt already keeps for the view in place, so call it
// before the view is first queried.
void exposeActivatableRows(QAbstractItemView& view)
{
    installFactory();
    view.setProperty(marker, true);
}

void exposeRole(QWidget& widget, QAccessible::Role role)
{
    installFactory();
    // The property is set before the query below, since that query may itself make the interface
    // and the factory reads the property then.
    widget.setProperty(roleMarker, static_cast<int>(role));
    // A widget's construction may already have made and kept its interface with its class's role
    // (a text view reporting its read-only state does); the next query makes it again with this one.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&widget); made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void hideFromAccessibility(QWidget& widget)
{
    installFactory();
    widget.setProperty(hiddenMarker, true);
    // Takes the widget out of the tab order and click focus, in line with the unfocusable state it
    // is published with.
    widget.setFocusPolicy(Qt::NoFocus);
    // As in exposeRole: an interface made before the marker is made again with it. Its invisible state
    // tells nothing: a widget not yet shown is invisible too.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&widget); made && !dynamic_cast<HiddenAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

} // namespace Korvane
