#pragma once

#include <QObject>

namespace kelvra {

// The computer's network path as far as the application cares.
class NetworkPathSource : public QObject {
    Q_OBJECT
public:
    enum class Reachability { unknown, disconnected, local, site, online };

    struct Path {
        Reachability reachability = Reachability::unknown;
        bool metered = false;  // a connection that costs by use (mobile data, a metered hotspot)

        friend bool operator==(const Path&, const Path&) = default;
    };

    using QObject::QObject;
    virtual Path currentPath() const = 0;

signals:
    void pathChanged();
};

// The path from Qt's network information (NetworkManager's backend on Linux). Without a
// backend the reachability stays unknown.
class QtNetworkPathSource final : public NetworkPathSource {
    Q_OBJECT
public:
    explicit QtNetworkPathSource(QObject* parent = nullptr);
    Path currentPath() const override;
    // Whether a backend of Qt's network information could be loaded.
    bool hasBackend() const { return hasBackend_; }

private:
    bool hasBackend_ = false;
};

// Publishes whether the current network path warrants a warning to the user: while the
// computer is known to have no internet connection (disconnected, or only a local or site
// network), or the connection is metered. An unknown path warrants none. Follows the source
// live, on the GUI thread; the source must outlive the monitor.
// No window shows its warning yet, so only its tests make one; it stays as the warning's model.
class NetworkQualityMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shouldWarn READ shouldWarn NOTIFY shouldWarnChanged)
public:
    explicit NetworkQualityMonitor(const NetworkPathSource& source, QObject* parent = nullptr);

    bool shouldWarn() const { return shouldWarn_; }
    static bool warrantsWarning(const NetworkPathSource::Path& path);

signals:
    void shouldWarnChanged(bool shouldWarn);

private:
    void update();

    const NetworkPathSource& source_;
    bool shouldWarn_ = false;
};

}  // namespace kelvra
