#pragma once

#include <utility>

namespace kelvra::teach_me_detail {

// Sets `field` to `value`; whether it changed (the caller announces the change).
template <class T>
bool changes(T& field, T value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

}  // namespace kelvra::teach_me_detail
