#pragma once
// The application's in-app notifications by name, each with an object: the market sheets post
// "openTeachMeWithBook" with the chosen book, and the main window listens for it. One instance
// for the run, on the GUI thread.

#include <QObject>
#include <QString>
#include <QVariant>

namespace kelvra {

class InAppNotifications : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kOpenTeachMeWithBook = "openTeachMeWithBook";
    explicit InAppNotifications(QObject* parent = nullptr) : QObject(parent) {}
    void post(const QString& name, const QVariant& object) { emit posted(name, object); }

signals:
    void posted(const QString& name, const QVariant& object);
};

}  // namespace kelvra
