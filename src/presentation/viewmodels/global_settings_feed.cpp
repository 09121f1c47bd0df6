/*
 * Drops change notifications that bring an equal settings record.
 */
#include "presentation/viewmodels/global_settings_feed.h"

namespace kelvra {

// Initializing last_ needs current_ declared first.
GlobalSettingsFeed::GlobalSettingsFeed(std::function<AppSettings()> current, QObject* parent)
    : QObject(parent), current_(std::move(current)), last_(current_()) {}

void GlobalSettingsFeed::notifyChanged() {
    AppSettings now = current_();
    if (now == last_) return;
    // Stored before emitting, so re-entrant calls compare against it.
    last_ = std::move(now);
    emit changed();
}

}  // namespace kelvra
