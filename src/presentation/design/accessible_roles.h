#pragma once

#include <QAccessible>

class QAbstractItemView;
class QAbstractSlider;
class QString;
class QWidget;

namespace kelvra {

// Installs the application's own accessible interfaces ahead of Qt's. Call it once, right after
// the QApplication is made: Qt installs its widget interfaces while the application is made, and
// the interfaces installed last are asked first. From then on a scroll area answers a child asked
// for by an index it no longer has (a scroll bar hidden since its children were counted) with
// nothing, in place of reading past the end of its children.
void installAccessibleInterfaces();

// Gives `widget` the accessible role `role` in place of the one its class implies (a checkable
// painted button is otherwise heard as a check box, a painted panel as a filler). Its name and
// description stay the widget's own. A checkable button reports its checked state as checked
// and, for tabs and radio buttons, as selected; every button offers the press action. Call it
// before the widget is first asked for by an assistive technology.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// Makes `slider` speak `value` as its value ("1536 megabytes") in place of the bare number it
// holds; its numeric value stays readable and settable. Call again whenever the value changes.
void setSpokenValue(QAbstractSlider* slider, const QString& value);

// The model role a list of painted rows answers with a row's expanded state (a bool), or with
// nothing for a row that cannot expand.
constexpr int kRowExpandedRole = Qt::UserRole + 900;

// Makes `list` (a list view of painted rows) heard as a list whose rows are list items named by their
// Qt::AccessibleTextRole (else the display text), expandable, expanded or collapsed where the model
// answers kRowExpandedRole, and focused while current in a focused list. A row's object lasts until its
// model's rows change (inserted, removed, moved, reordered or reset) or the list is given another model.
void makeRowListAccessible(QAbstractItemView* list);

}  // namespace kelvra
