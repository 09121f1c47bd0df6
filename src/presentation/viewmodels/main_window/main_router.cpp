/*
 * Translates tabs to names and back through one table, and holds the steering state that features
 * set. A setter stores the value before it emits, so slots read the new state from the getters.
 */
#include "presentation/viewmodels/main_window/main_router.h"

#include <array>
#include <utility>

namespace kelvra {

namespace {
// A new tab needs a row here and a larger count; without them its name reads as "canvas" and its
// text is not recognised.
constexpr std::array<std::pair<MainTab, const char*>, 3> kTabNames{{
    {MainTab::canvas, "canvas"},
    {MainTab::discussions, "discussions"},
    {MainTab::myPosts, "myPosts"},
}};
}  // namespace

const char* mainTabName(MainTab tab) {
    for (const auto& [value, name] : kTabNames) {
        if (value == tab) return name;
    }
    return "canvas";
}

std::optional<MainTab> mainTabFromName(std::string_view name) {
    for (const auto& [value, text] : kTabNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

void MainRouter::setActiveTab(MainTab tab) {
    if (tab == activeTab_) return;
    activeTab_ = tab;
    emit activeTabChanged();
}

void MainRouter::setPostDetail(std::optional<PostDetailTarget> target) {
    if (target == postDetail_) return;
    // The comparison above covers both fields, so the same post with another comment is a change
    // and is announced with the old target.
    auto previous = std::exchange(postDetail_, std::move(target));
    emit postDetailChanged(previous);
}

void MainRouter::setRequiresRegistration(bool value) {
    if (value == requiresRegistration_) return;
    requiresRegistration_ = value;
    emit requiresRegistrationChanged();
}

void MainRouter::setRequiresLogin(bool value) {
    if (value == requiresLogin_) return;
    requiresLogin_ = value;
    emit requiresLoginChanged();
}

void MainRouter::setPendingDiscussionsEntry(bool value) {
    if (value == pendingDiscussionsEntry_) return;
    pendingDiscussionsEntry_ = value;
    emit pendingDiscussionsEntryChanged();
}

}  // namespace kelvra
