/*
 * Stores a differing value before signalling, so listeners read the new one.
 */
#include "presentation/viewmodels/market/creator_profile_handle.h"

#include <utility>

namespace kelvra {

void CreatorProfileHandle::set(std::optional<std::string> value) {
    if (value == value_) return;
    value_ = std::move(value);
    emit changed();
}

}  // namespace kelvra
