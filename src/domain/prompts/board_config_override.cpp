/*
 * Keeps one optional board configuration for the whole process behind a mutex; Scope saves the old
 * value, installs its own and restores the old one on destruction, so overlapping scopes must end
 * in reverse order of creation.
 */
#include "domain/prompts/board_config_override.h"

#include <mutex>

namespace kelvra {
namespace {

std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}

std::optional<BoardConfig>& overrideValue() {
    static std::optional<BoardConfig> value;
    return value;
}

}  // namespace

std::optional<BoardConfig> BoardConfigOverride::current() {
    std::lock_guard lock(overrideMutex());
    return overrideValue();
}

void BoardConfigOverride::set(std::optional<BoardConfig> config) {
    std::lock_guard lock(overrideMutex());
    overrideValue() = std::move(config);
}

BoardConfigOverride::Scope::Scope(std::optional<BoardConfig> config) : saved_(current()) {
    set(std::move(config));
}

BoardConfigOverride::Scope::~Scope() {
    set(std::move(saved_));
}

}  // namespace kelvra
