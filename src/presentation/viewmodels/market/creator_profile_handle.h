#pragma once
// Which creator the creator profile window shows: a handle or an id as the backend knows it, or
// none. Set by whoever opens the window (an author link), read by the window, which loads the
// creator again on every change. GUI thread only.

#include <QObject>
#include <optional>
#include <string>

namespace kelvra {

class CreatorProfileHandle final : public QObject {
    Q_OBJECT
public:
    explicit CreatorProfileHandle(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<std::string>& value() const { return value_; }
    // Notifies only when the value differs from the one held.
    void set(std::optional<std::string> value);

signals:
    void changed();

private:
    std::optional<std::string> value_;
};

}  // namespace kelvra
