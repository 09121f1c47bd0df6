#pragma once
// The Consultant tab of the settings window: the signed-in user's consultant record, loaded each
// time the tab shows and again whenever the active account changes, and its enrolment or edit.
// A load started for an earlier account never fills the form (a new load drops the old one).
// The save is separate work of its own that a load never cancels. GUI thread only.

#include <QObject>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/expert_review.h"
#include "presentation/tasks/task_slot.h"

class QThreadPool;

namespace kelvra {

class AccountService;
class ExpertReviewAPI;

class ReviewerSettingsViewModel final : public QObject {
    Q_OBJECT
public:
    struct Message {
        bool ok = false;
        std::string text;
        friend bool operator==(const Message&, const Message&) = default;
    };

    struct Dependencies {
        AccountService& accounts;  // must outlive the model
        std::shared_ptr<ExpertReviewAPI> reviews;
        std::string websiteBase;      // the service's website (the backend's address)
        QThreadPool* pool = nullptr;  // none: the application's global pool
    };

    explicit ReviewerSettingsViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ReviewerSettingsViewModel() override;

    // ---- state
    const std::optional<ReviewerSelfProfile>& profile() const { return profile_; }
    bool loaded() const { return loaded_; }
    bool loggedOut() const { return loggedOut_; }
    const std::string& profession() const { return profession_; }
    const std::string& bio() const { return bio_; }
    const std::string& domains() const { return domains_; }
    bool saving() const { return saving_; }
    const std::optional<Message>& message() const { return message_; }
    bool needsConnect() const { return needsConnect_; }

    void setProfession(std::string text);
    void setBio(std::string text);
    void setDomains(std::string text);

    // ---- derived
    bool isListed() const;
    // The rank upper-cased; none without one.
    std::optional<std::string> rankBadge() const;
    std::string saveTitle() const;
    bool canSave() const;
    bool canOpenCard() const;

    // ---- operations
    // The tab is shown: loads now, and from now on whenever the active e-mail changes.
    void appeared();
    // The tab is hidden: the load under way is dropped and account changes no longer reload.
    void disappeared();
    void save();

    // ---- addresses (opened by the view through the URL opener)
    std::string payoutsAddress() const;
    std::string directoryAddress() const;
    // The profile's card when its id is one plain path segment, else the directory.
    std::string cardAddress() const;
    // The website's host name, as the payout text names it.
    std::string websiteHost() const;

    // ---- rules
    static std::vector<std::string> domainList(const std::string& text);
    // Letters, digits, "-", ".", "_", "~"; not empty, "." or "..".
    static bool isPlainSegment(const std::string& id);

signals:
    void changed();

private:
    void load();
    void applyLoaded(std::optional<ReviewerSelfProfile> profile);

    AccountService& accounts_;
    std::shared_ptr<ExpertReviewAPI> reviews_;
    std::string websiteBase_;

    std::optional<ReviewerSelfProfile> profile_;
    bool loaded_ = false;
    bool loggedOut_ = false;
    std::string profession_, bio_, domains_;
    bool saving_ = false;
    std::optional<Message> message_;
    bool needsConnect_ = false;

    bool shown_ = false;
    TaskSlot load_;
    TaskSlot save_;
};

}  // namespace kelvra
