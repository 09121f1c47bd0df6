/*
 * Decides whether to show the missing-key notice by scanning the provider descriptors on the pool;
 * settled_ separates the first result, which may show it, from later ones, which may only hide it.
 */
#include "presentation/viewmodels/settings/provider_key_notice.h"

#include "domain/repositories/ai_provider_choice.h"

namespace kelvra {

ProviderKeyNotice::ProviderKeyNotice(const AIProviderChoice& providers, QThreadPool* pool, QObject* parent)
    : QObject(parent), providers_(providers), check_(pool) {}

void ProviderKeyNotice::check() {
    check_.start(
        this,
        [read = providers_.descriptorReader()](std::stop_token) {
            for (const auto& row : read())
                if (row.requiresAPIKey && row.hasConfiguredKey) return true;
            return false;
        },
        [this](TaskResult<bool> result) {
            // descriptors() never throws; a failed read counts as no key.
            const bool hasKey = result.ok() && result.value();
            if (!settled_) {
                settled_ = true;
                // A failed first read shows the notice too, because it counts as no key.
                setShown(!hasKey);
            } else if (hasKey) {
                setShown(false);
            }
        });
}

void ProviderKeyNotice::dismiss() {
    settled_ = true;
    // A pending result could at most hide the notice, which the next line does already.
    check_.cancel();
    setShown(false);
}

void ProviderKeyNotice::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    emit shownChanged();
}

}  // namespace kelvra
