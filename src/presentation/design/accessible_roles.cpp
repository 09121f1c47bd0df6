#include "presentation/design/accessible_roles.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAccessibleWidget>
#include <QPointer>
#include <QScrollBar>
#include <map>
#include <vector>

namespace kelvra {
namespace {

constexpr const char* kRoleProperty = "_kelvraAccessibleRole";
constexpr const char* kRowListProperty = "_kelvraRowList";
constexpr const char* kSpokenValueProperty = "_kelvraSpokenValue";

class RoledAccessible : public QAccessibleWidget {
public:
    RoledAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && button->isCheckable()) {
            s.checkable = true;
            s.checked = button->isChecked();
            if (role() == QAccessible::PageTab || role() == QAccessible::RadioButton) {
                s.selectable = true;
                s.selected = button->isChecked();
            }
        }
        return s;
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (qobject_cast<QAbstractButton*>(widget())) names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override {
        auto* button = qobject_cast<QAbstractButton*>(widget());
        if (button && action == pressAction()) {
            button->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// A slider whose value is heard as a text of its own, with its number still behind it.
class SpokenSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SpokenSliderAccessible(QAbstractSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return widget()->property(kSpokenValueProperty).toString();
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant& value) override { slider()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }

private:
    QAbstractSlider* slider() const { return static_cast<QAbstractSlider*>(widget()); }
};

// One painted row of a list: no object of its own, read from the model. It stands for a row of the
// model the list had when it was made, and is invalid once the list shows another model.
class RowAccessible : public QAccessibleInterface {
public:
    RowAccessible(QAbstractItemView* view, int row) : view_(view), model_(view->model()), row_(row) {}

    bool isValid() const override {
        return view_ && model_ && view_->model() == model_ && row_ < model_->rowCount();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        if (!isValid() || t != QAccessible::Name) return {};
        const QModelIndex i = index();
        const QString text = i.data(Qt::AccessibleTextRole).toString();
        return text.isEmpty() ? i.data(Qt::DisplayRole).toString() : text;
    }

    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = view_->visualRect(index());
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QModelIndex i = index();
        s.focusable = true;
        s.focused = view_->hasFocus() && view_->currentIndex() == i;
        const QVariant expanded = i.data(kRowExpandedRole);
        if (expanded.isValid()) {
            s.expandable = true;
            s.expanded = expanded.toBool();
            s.collapsed = !expanded.toBool();
        }
        if (!view_->viewport()->rect().intersects(view_->visualRect(i))) s.offscreen = true;
        return s;
    }

private:
    QModelIndex index() const { return model_->index(row_, 0); }
    QPointer<QAbstractItemView> view_;
    QPointer<QAbstractItemModel> model_;
    int row_;
};

class RowListAccessible : public QAccessibleWidget {
public:
    explicit RowListAccessible(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~RowListAccessible() override {
        clearRows();
        stopFollowing();
    }

    int childCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        followModel();
        if (index < 0 || index >= childCount()) return nullptr;
        auto it = rows_.find(index);
        if (it != rows_.end()) {
            if (auto* row = QAccessible::accessibleInterface(it->second)) return row;
        }
        auto* row = new RowAccessible(view(), index);
        rows_[index] = QAccessible::registerAccessibleInterface(row);
        return row;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        followModel();
        for (const auto& [row, id] : rows_) {
            if (QAccessible::accessibleInterface(id) == child) return row;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex i = view()->indexAt(local);
        return i.isValid() ? child(i.row()) : nullptr;
    }

private:
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }

    // The row objects are made afresh when next asked for.
    void clearRows() const {
        for (const auto& [row, id] : rows_) QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }

    // Keeps the row objects to the list's present model: those made for an earlier model go, and
    // a change of the model's rows drops them all, since a row object names its row by number.
    void followModel() const {
        QAbstractItemModel* model = view()->model();
        if (model == followed_ && (model || rows_.empty())) return;
        clearRows();
        stopFollowing();
        followed_ = model;
        if (!model) return;
        const auto forget = [this] { clearRows(); };
        QAbstractItemView* context = view();
        connections_ = {
            QObject::connect(model, &QAbstractItemModel::modelReset, context, forget),
            QObject::connect(model, &QAbstractItemModel::rowsInserted, context, forget),
            QObject::connect(model, &QAbstractItemModel::rowsRemoved, context, forget),
            QObject::connect(model, &QAbstractItemModel::rowsMoved, context, forget),
            QObject::connect(model, &QAbstractItemModel::layoutChanged, context, forget),
        };
    }
    void stopFollowing() const {
        for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
        connections_.clear();
    }

    mutable std::map<int, QAccessible::Id> rows_;
    mutable QPointer<QAbstractItemModel> followed_;
    mutable std::vector<QMetaObject::Connection> connections_;
};

// A scroll area heard as Qt hears it: its viewport, the holders of its visible scroll bars and its
// visible corner widget. The children are counted afresh on every question, so an assistive
// technology asking by an index from an earlier count (a scroll bar has gone since) gets nothing.
class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && area()->viewport(); }
    int childCount() const override { return static_cast<int>(parts().size()); }
    QAccessibleInterface* child(int index) const override {
        const QWidgetList list = parts();
        if (index < 0 || index >= list.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(list.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || !child->object() || !child->object()->isWidgetType()) return -1;
        return static_cast<int>(parts().indexOf(static_cast<QWidget*>(child->object())));
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!area()->isVisible()) return nullptr;
        for (QWidget* part : parts()) {
            if (QRect(part->mapToGlobal(QPoint(0, 0)), part->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(part);
        }
        return nullptr;
    }

private:
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(widget()); }

    QWidgetList parts() const {
        QWidgetList list;
        if (QWidget* viewport = area()->viewport()) list.append(viewport);
        for (QScrollBar* bar : {area()->horizontalScrollBar(), area()->verticalScrollBar()}) {
            if (bar && bar->isVisible() && bar->parentWidget()) list.append(bar->parentWidget());
        }
        if (QWidget* corner = area()->cornerWidget(); corner && corner->isVisible()) list.append(corner);
        return list;
    }
};

// Asked with each class name of the object in turn, the object's own first; a class of Qt's with an
// interface of its own (a text edit, an item view) has been answered for before its scroll area base
// is asked for.
QAccessibleInterface* roleFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    const QVariant role = object->property(kRoleProperty);
    if (role.isValid())
        return new RoledAccessible(static_cast<QWidget*>(object),
                                   static_cast<QAccessible::Role>(role.toInt()));
    if (object->property(kSpokenValueProperty).isValid()) {
        if (auto* slider = qobject_cast<QAbstractSlider*>(object)) return new SpokenSliderAccessible(slider);
    }
    if (object->property(kRowListProperty).toBool()) {
        if (auto* view = qobject_cast<QAbstractItemView*>(object)) return new RowListAccessible(view);
    }
    if (className == QLatin1String("QScrollArea") || className == QLatin1String("QAbstractScrollArea")) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(object)) return new ScrollAreaAccessible(area);
    }
    return nullptr;
}

void installFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    (void)installed;
}

// Drops an interface made for `widget` before it was given its role (setting a name on a widget
// makes one while assistive technology is active), so the next one asked for has the role.
void forgetEarlierInterface(QWidget* widget) {
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    if (made && !dynamic_cast<RoledAccessible*>(made) && !dynamic_cast<RowListAccessible*>(made) &&
        !dynamic_cast<SpokenSliderAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace

void installAccessibleInterfaces() {
    installFactory();
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    installFactory();
    widget->setProperty(kRoleProperty, static_cast<int>(role));
    forgetEarlierInterface(widget);
}

void setSpokenValue(QAbstractSlider* slider, const QString& value) {
    installFactory();
    const bool first = !slider->property(kSpokenValueProperty).isValid();
    slider->setProperty(kSpokenValueProperty, value);
    if (first) forgetEarlierInterface(slider);
}

void makeRowListAccessible(QAbstractItemView* list) {
    installFactory();
    list->setProperty(kRowListProperty, true);
    forgetEarlierInterface(list);
}

}  // namespace kelvra
