#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QPalette;

namespace kelvra {

// Whether the desktop prefers the dark appearance, and when that changes; and what it asks for
// the text size, animations and contrast (nothing where it states no preference).
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool prefersDark() const = 0;
    virtual std::optional<double> textScale() const { return std::nullopt; }
    virtual std::optional<bool> reducedMotion() const { return std::nullopt; }
    virtual std::optional<bool> increasedContrast() const { return std::nullopt; }

signals:
    void prefersDarkChanged(bool dark);
    // The text scale, reduced motion or contrast the desktop asks for changed.
    void accessibilityChanged();
};

// The desktop's preference from the XDG desktop portal ("color-scheme" of the
// "org.freedesktop.appearance" settings: 1 dark, 2 light), followed live through its
// SettingChanged signal. Where the portal is missing or states no preference (0), the
// application's default palette decides: a dark window colour means dark. The portal is asked
// without blocking; until it answers, the palette decides.
// The same portal tells the text scaling ("text-scaling-factor" of "org.gnome.desktop.interface"),
// reduced motion ("reduced-motion" of "org.freedesktop.appearance", 1 reduced; else
// "enable-animations" of "org.gnome.desktop.interface" turned off) and increased contrast
// ("contrast" of "org.freedesktop.appearance", 1 higher), each followed live.
class PortalSystemAppearance final : public SystemAppearance {
    Q_OBJECT
public:
    explicit PortalSystemAppearance(QDBusConnection bus = QDBusConnection::sessionBus(),
                                    QObject* parent = nullptr);

    bool prefersDark() const override;
    std::optional<double> textScale() const override { return textScale_; }
    std::optional<bool> reducedMotion() const override;
    std::optional<bool> increasedContrast() const override;
    // From now on the application's palette is the application's own (it follows the chosen
    // appearance): the desktop's palette as read so far stays the fallback.
    void stopFollowingApplicationPalette() { followPalette_ = false; }
    // The portal's last stated colour scheme, nothing before it answered (or without portal).
    std::optional<unsigned> portalColorScheme() const { return portal_; }
    // Whether the portal's answer to the colour scheme (or the failure to get one) has arrived.
    bool portalAnswered() const { return answered_; }
    // Whether every setting asked for has been answered (or refused).
    bool allAnswered() const { return pendingReads_ == 0; }

    // Whether a palette is a dark one (its window colour's lightness below the middle).
    static bool paletteIsDark(const QPalette& palette);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // SettingChanged(namespace, key, value).
    void settingChanged(const QDBusMessage& message);

private:
    void read(QDBusConnection& bus, const QString& ns, const QString& key);
    void readReply(QDBusPendingCallWatcher* watcher, const QString& ns, const QString& key);
    // Takes one setting's value; answers whether it was one this object follows.
    bool take(const QString& ns, const QString& key, const QVariant& value);
    void setPortalValue(std::optional<unsigned> value);
    void update();

    std::optional<unsigned> portal_;
    std::optional<double> textScale_;
    std::optional<unsigned> reducedMotion_;  // the portal's own key
    std::optional<bool> animationsEnabled_;  // the desktop's older key
    std::optional<unsigned> contrast_;
    QStringList changedKeys_;  // settings signalled while their read was under way
    int pendingReads_ = 0;
    bool followPalette_ = true;
    bool answered_ = false;
    bool paletteDark_ = false;
    bool dark_ = false;
};

}  // namespace kelvra
