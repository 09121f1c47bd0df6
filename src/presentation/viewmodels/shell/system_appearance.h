#pragma once

#include <QDBusConnection>
#include <QObject>
#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QPalette;

namespace kelvra {

// Whether the desktop prefers the dark appearance, and when that changes.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool prefersDark() const = 0;

signals:
    void prefersDarkChanged(bool dark);
};

// The desktop's preference from the XDG desktop portal ("color-scheme" of the
// "org.freedesktop.appearance" settings: 1 dark, 2 light), followed live through its
// SettingChanged signal. Where the portal is missing or states no preference (0), the
// application's default palette decides: a dark window colour means dark. The portal is asked
// without blocking; until it answers, the palette decides.
class PortalSystemAppearance final : public SystemAppearance {
    Q_OBJECT
public:
    explicit PortalSystemAppearance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    bool prefersDark() const override;
    // The portal's last stated colour scheme, nothing before it answered (or without portal).
    std::optional<unsigned> portalColorScheme() const { return portal_; }
    // Whether the portal's answer (or the failure to get one) has arrived.
    bool portalAnswered() const { return answered_; }

    // Whether a palette is a dark one (its window colour's lightness below the middle).
    static bool paletteIsDark(const QPalette& palette);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // SettingChanged(namespace, key, value).
    void settingChanged(const QDBusMessage& message);

private:
    void readReply(QDBusPendingCallWatcher* watcher);
    void setPortalValue(std::optional<unsigned> value);
    void update();

    std::optional<unsigned> portal_;
    bool changeSignalled_ = false;
    bool answered_ = false;
    bool paletteDark_ = false;
    bool dark_ = false;
};

}  // namespace kelvra
