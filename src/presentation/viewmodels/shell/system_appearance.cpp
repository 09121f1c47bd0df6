/*
 * Merges two inputs, the application palette and the portal's colour scheme, into one dark flag in
 * update(), which signals only when that flag flips. The constructor reads the palette, subscribes
 * to portal changes and then sends its reads. Replies and change signals both end in take(), which
 * routes a value by namespace and key. changedKeys_ keeps a late reply from overwriting what a
 * signal already brought. The accessibility values are held separately and share one signal.
 */
#include "presentation/viewmodels/shell/system_appearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace kelvra {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kTextScaling = QStringLiteral("text-scaling-factor");
const QString kAnimations = QStringLiteral("enable-animations");
const QString kReducedMotion = QStringLiteral("reduced-motion");
const QString kContrast = QStringLiteral("contrast");

// The portal's Read wraps the value in one variant more than ReadOne does; take off every layer.
QVariant unwrapped(QVariant value) {
    // A Read reply is a variant inside a variant and takes two rounds; a bare value takes none.
    // The bound of four keeps the unwrapping finite however deep a value is nested.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Text that is no number, or a number above `largest`, counts as no preference: with `largest` 1,
// a 1 gives 1 but a 2 gives nullopt.
std::optional<unsigned> enumOf(const QVariant& wrapped, unsigned largest) {
    bool ok = false;
    const unsigned v = unwrapped(wrapped).toUInt(&ok);
    if (!ok || v > largest) return std::nullopt;
    return v;
}

std::optional<unsigned> colorSchemeOf(const QVariant& value) {
    return enumOf(value, 2);
}

}  // namespace

PortalSystemAppearance::PortalSystemAppearance(QDBusConnection bus, QObject* parent)
    : SystemAppearance(parent) {
    // Without a GUI application there is no palette to read, and paletteDark_ stays false, which
    // means light.
    if (qGuiApp) {
        paletteDark_ = paletteIsDark(QGuiApplication::palette());
        qGuiApp->installEventFilter(this);
    }
    dark_ = paletteDark_;
    if (!bus.isConnected()) {
        // No reply will ever come without a bus, so the question counts as answered; otherwise
        // code waiting for portalAnswered() would wait forever.
        answered_ = true;
        return;
    }
    // Subscribed before the reads are sent, so that a change made after the portal answers a read
    // is not missed.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QDBusMessage)));
    read(bus, kNamespace, kKey);
    read(bus, kGnomeInterface, kTextScaling);
    read(bus, kNamespace, kReducedMotion);
    read(bus, kGnomeInterface, kAnimations);
    read(bus, kNamespace, kContrast);
}

void PortalSystemAppearance::read(QDBusConnection& bus, const QString& ns, const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << ns << key;
    // Counted before the call goes out and taken back in readReply() on success and error alike,
    // so allAnswered() turns true only after the last reply.
    ++pendingReads_;
    // This object is the watcher's parent and the connection's context, so a reply that comes
    // after its destruction is dropped instead of calling into it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, ns, key](QDBusPendingCallWatcher* w) { readReply(w, ns, key); });
}

std::optional<bool> PortalSystemAppearance::reducedMotion() const {
    // The portal's own key wins even when it says 0: with reducedMotion_ 0 and animations turned
    // off the answer is false, not true.
    if (reducedMotion_) return *reducedMotion_ == 1;
    if (animationsEnabled_) return !*animationsEnabled_;
    return std::nullopt;
}

std::optional<bool> PortalSystemAppearance::increasedContrast() const {
    if (contrast_) return *contrast_ == 1;
    return std::nullopt;
}

bool PortalSystemAppearance::take(const QString& ns, const QString& key, const QVariant& value) {
    if (ns == kNamespace && key == kKey) {
        setPortalValue(colorSchemeOf(value));
        // Returns early because the colour scheme is announced by update() through
        // prefersDarkChanged, not through accessibilityChanged.
        return true;
    }
    if (ns == kGnomeInterface && key == kTextScaling) {
        bool ok = false;
        const double scale = unwrapped(value).toDouble(&ok);
        // A scale outside any sensible range is no preference.
        textScale_ = ok && scale >= 0.25 && scale <= 4 ? std::optional<double>(scale) : std::nullopt;
    } else if (ns == kNamespace && key == kReducedMotion) {
        reducedMotion_ = enumOf(value, 1);
    } else if (ns == kGnomeInterface && key == kAnimations) {
        // Only a real boolean is accepted, since toBool() would also make an answer out of numbers
        // and text.
        const QVariant v = unwrapped(value);
        animationsEnabled_ =
            v.metaType() == QMetaType::fromType<bool>() ? std::optional<bool>(v.toBool()) : std::nullopt;
    } else if (ns == kNamespace && key == kContrast) {
        contrast_ = enumOf(value, 1);
    } else {
        return false;
    }
    // Sent for each value taken here without comparing it to the old one; observers should read
    // the getters again.
    emit accessibilityChanged();
    return true;
}

bool PortalSystemAppearance::paletteIsDark(const QPalette& palette) {
    // Lightness runs from 0 to 255, so a black window (0) is dark and a white one (255) is not.
    return palette.color(QPalette::Window).lightness() < 128;
}

bool PortalSystemAppearance::prefersDark() const {
    return dark_;
}

bool PortalSystemAppearance::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object sees the events of other objects too, hence the test of
    // `watched`. The event is never consumed here.
    if (followPalette_ && watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) {
        paletteDark_ = paletteIsDark(QGuiApplication::palette());
        update();
    }
    return SystemAppearance::eventFilter(watched, event);
}

void PortalSystemAppearance::readReply(QDBusPendingCallWatcher* watcher, const QString& ns,
                                       const QString& key) {
    watcher->deleteLater();
    --pendingReads_;
    const bool colorScheme = ns == kNamespace && key == kKey;
    // Set before the value is taken, so a slot on prefersDarkChanged already finds
    // portalAnswered() true.
    if (colorScheme) answered_ = true;
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    // No portal, or no such setting: the palette (or the default) keeps deciding.
    if (reply.isError()) return;
    // A change signalled while the read was under way is newer than this answer.
    if (changedKeys_.contains(ns + QLatin1Char('/') + key)) return;
    take(ns, key, QVariant::fromValue(reply.value()));
}

void PortalSystemAppearance::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3) return;
    const QString ns = arguments[0].toString(), key = arguments[1].toString();
    // A followed key is noted even when its value was unusable: that signal is still newer than a
    // pending read, whose answer must not bring the old value back.
    if (!take(ns, key, arguments[2])) return;
    changedKeys_ << ns + QLatin1Char('/') + key;
}

void PortalSystemAppearance::setPortalValue(std::optional<unsigned> value) {
    portal_ = value;
    update();
}

void PortalSystemAppearance::update() {
    bool dark = paletteDark_;
    // An empty portal_ equals neither number, so nothing stated and 0 both leave the palette's
    // answer. A dark palette with portal value 2 ends as light.
    if (portal_ == 1u) dark = true;
    if (portal_ == 2u) dark = false;
    if (dark == dark_) return;
    // Assigned before the signal, so a slot that calls prefersDark() gets the new answer.
    dark_ = dark;
    emit prefersDarkChanged(dark_);
}

}  // namespace kelvra
