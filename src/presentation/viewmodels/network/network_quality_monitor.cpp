/*
 * Turns the system's network state into one flag that tells whether to warn the user. The source
 * translates Qt's reachability and metering into a path and announces changes; the monitor reads
 * the whole path again at each announcement and signals only when the flag flips.
 */
#include "presentation/viewmodels/network/network_quality_monitor.h"

#include <QNetworkInformation>

namespace kelvra {

QtNetworkPathSource::QtNetworkPathSource(QObject* parent) : NetworkPathSource(parent) {
    hasBackend_ = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation* info = QNetworkInformation::instance();
    // Without a backend nothing is connected, so this source announces no change and currentPath()
    // returns a default path.
    if (!hasBackend_ || !info) return;
    connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkPathSource::pathChanged);
    connect(info, &QNetworkInformation::isMeteredChanged, this, &NetworkPathSource::pathChanged);
}

NetworkPathSource::Path QtNetworkPathSource::currentPath() const {
    Path path;
    const QNetworkInformation* info = hasBackend_ ? QNetworkInformation::instance() : nullptr;
    if (!info) return path;
    switch (info->reachability()) {
        case QNetworkInformation::Reachability::Unknown:
            path.reachability = Reachability::unknown;
            break;
        case QNetworkInformation::Reachability::Disconnected:
            path.reachability = Reachability::disconnected;
            break;
        case QNetworkInformation::Reachability::Local:
            path.reachability = Reachability::local;
            break;
        case QNetworkInformation::Reachability::Site:
            path.reachability = Reachability::site;
            break;
        case QNetworkInformation::Reachability::Online:
            path.reachability = Reachability::online;
            break;
    }
    // Loading asked for reachability only, so the backend may lack metering; the path then counts
    // as not metered.
    path.metered = info->supports(QNetworkInformation::Feature::Metered) && info->isMetered();
    return path;
}

// The first value is computed here without a signal, so listeners have to read the flag once
// themselves.
NetworkQualityMonitor::NetworkQualityMonitor(const NetworkPathSource& source, QObject* parent)
    : QObject(parent), source_(source), shouldWarn_(warrantsWarning(source.currentPath())) {
    connect(&source_, &NetworkPathSource::pathChanged, this, &NetworkQualityMonitor::update);
}

bool NetworkQualityMonitor::warrantsWarning(const NetworkPathSource::Path& path) {
    switch (path.reachability) {
        case NetworkPathSource::Reachability::disconnected:
        case NetworkPathSource::Reachability::local:
        case NetworkPathSource::Reachability::site:
            return true;
        case NetworkPathSource::Reachability::unknown:
        case NetworkPathSource::Reachability::online:
            break;
    }
    // Unknown and online paths warn only when metered, while a site-only path has already warned
    // above whatever its metering.
    return path.metered;
}

void NetworkQualityMonitor::update() {
    const bool warn = warrantsWarning(source_.currentPath());
    // A move from disconnected to local leaves the flag true, so nothing is sent.
    if (warn == shouldWarn_) return;
    shouldWarn_ = warn;
    emit shouldWarnChanged(shouldWarn_);
}

}  // namespace kelvra
