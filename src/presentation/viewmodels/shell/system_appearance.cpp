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

// The portal's Read wraps the value in one variant more than ReadOne does; take off every layer.
std::optional<unsigned> colorSchemeOf(QVariant value) {
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const unsigned scheme = value.toUInt(&ok);
    if (!ok || scheme > 2) return std::nullopt;
    return scheme;
}

}  // namespace

PortalSystemAppearance::PortalSystemAppearance(QDBusConnection bus, QObject* parent) : SystemAppearance(parent) {
    if (qGuiApp) {
        paletteDark_ = paletteIsDark(QGuiApplication::palette());
        qGuiApp->installEventFilter(this);
    }
    dark_ = paletteDark_;
    if (!bus.isConnected()) {
        answered_ = true;
        return;
    }
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalSystemAppearance::readReply);
}

bool PortalSystemAppearance::paletteIsDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

bool PortalSystemAppearance::prefersDark() const { return dark_; }

bool PortalSystemAppearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange) {
        paletteDark_ = paletteIsDark(QGuiApplication::palette());
        update();
    }
    return SystemAppearance::eventFilter(watched, event);
}

void PortalSystemAppearance::readReply(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    answered_ = true;
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    // No portal, or no such setting: the palette keeps deciding.
    if (reply.isError()) return;
    // A change signalled while the read was under way is newer than this answer.
    if (changeSignalled_) return;
    setPortalValue(colorSchemeOf(QVariant::fromValue(reply.value())));
}

void PortalSystemAppearance::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments[0].toString() != kNamespace || arguments[1].toString() != kKey) return;
    changeSignalled_ = true;
    setPortalValue(colorSchemeOf(arguments[2]));
}

void PortalSystemAppearance::setPortalValue(std::optional<unsigned> value) {
    portal_ = value;
    update();
}

void PortalSystemAppearance::update() {
    bool dark = paletteDark_;
    if (portal_ == 1u) dark = true;
    if (portal_ == 2u) dark = false;
    if (dark == dark_) return;
    dark_ = dark;
    emit prefersDarkChanged(dark_);
}

}  // namespace kelvra
