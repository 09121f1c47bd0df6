#pragma once
// The one object through which any feature steers the main window: the page shown, the post
// open over it, and whether the log-in or registration sheet is asked for.

#include <QObject>
#include <optional>
#include <string_view>

#include "shared/uuid.h"

namespace kelvra {

// The main window's page. `discussions` has no page of its own: the window shows what it shows
// for `canvas`.
enum class MainTab { canvas, discussions, myPosts };
const char* mainTabName(MainTab tab);
// Nothing for a text that names no tab.
std::optional<MainTab> mainTabFromName(std::string_view name);

// A community post to open, with a comment of it to scroll to.
struct PostDetailTarget {
    Uuid postId;
    std::optional<Uuid> highlightCommentId;
    const Uuid& id() const { return postId; }
    friend bool operator==(const PostDetailTarget&, const PostDetailTarget&) = default;
};

// One instance for the run, on the GUI thread. Every setter notifies only when the value changes.
class MainRouter : public QObject {
    Q_OBJECT
public:
    explicit MainRouter(QObject* parent = nullptr) : QObject(parent) {}

    MainTab activeTab() const { return activeTab_; }
    const std::optional<PostDetailTarget>& postDetail() const { return postDetail_; }
    bool requiresRegistration() const { return requiresRegistration_; }
    bool requiresLogin() const { return requiresLogin_; }
    bool pendingDiscussionsEntry() const { return pendingDiscussionsEntry_; }

    void setActiveTab(MainTab tab);
    void setPostDetail(std::optional<PostDetailTarget> target);
    void setRequiresRegistration(bool value);
    void setRequiresLogin(bool value);
    void setPendingDiscussionsEntry(bool value);

signals:
    void activeTabChanged();
    // Carries the value before the change.
    void postDetailChanged(const std::optional<kelvra::PostDetailTarget>& previous);
    void requiresRegistrationChanged();
    void requiresLoginChanged();
    void pendingDiscussionsEntryChanged();

private:
    MainTab activeTab_ = MainTab::canvas;
    std::optional<PostDetailTarget> postDetail_;
    bool requiresRegistration_ = false;
    bool requiresLogin_ = false;
    bool pendingDiscussionsEntry_ = false;
};

}  // namespace kelvra
