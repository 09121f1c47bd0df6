#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "presentation/tasks/task_slot.h"
#include "presentation/viewmodels/workspace/guided_tour.h"

namespace kelvra {

class PreferenceStore;

// The first-run guided tour: twelve fixed tips shown one at a time, where the user is in them and
// whether the tour is hidden. Every step writes both values to the preference store; load() reads
// them back once at start-up. Lives on the GUI thread.
class OnboardingViewModel final : public GuidedTour {
    Q_OBJECT
public:
    struct Tip {
        QString id;
        QString title;
        QString message;
        QString icon;  // symbol name in the bundled icon set
        friend bool operator==(const Tip&, const Tip&) = default;
    };

    static constexpr const char* kIndexKey = "onboarding.tipIndex";
    static constexpr const char* kDismissedKey = "onboarding.dismissed";

    // `websiteBase` is the backend's base address; the market and shop tips point into it.
    OnboardingViewModel(std::shared_ptr<PreferenceStore> preferences, const std::string& websiteBase,
                        QObject* parent = nullptr);

    const std::vector<Tip>& tips() const { return tips_; }
    int tipIndex() const override { return tipIndex_; }
    int tipCount() const override { return static_cast<int>(tips_.size()); }
    bool isDismissed() const override { return dismissed_; }
    // The tip on show: none while hidden or once the tour has run past its last tip.
    std::optional<Tip> currentTip() const;

    // Direct sets change only the value (observers told on a change) and write nothing.
    void setTipIndex(int index);
    void setDismissed(bool dismissed);

    // Reads both values back from the store; writes nothing.
    void load();
    void dismissCurrent();
    void goBack();
    void complete();
    void hideTour();
    void resumeTour() override;
    void reset();

    // The signed-in user's shop username, which the shop tip's address ends in; none (signed out,
    // or no shop yet) leaves the address out. Tells `changed` when the tip's text changes.
    void setShopHandle(const std::optional<std::string>& handle);
    // Where the signed-in user's shop username is asked for (on a worker of `pool`; none when
    // there is none or the question fails).
    using ShopHandleSource = std::function<std::optional<std::string>(std::stop_token)>;
    void setShopHandleSource(ShopHandleSource source, QThreadPool* pool = nullptr);
    // Asks again for the user now signed in, or drops the address when nobody is; an earlier
    // answer still on its way is dropped.
    void refreshShopHandle(bool signedIn);

    // The stored index text as load() reads it: an optional sign and ASCII digits within 64 bits,
    // anything else 0.
    static long long parseIndex(const std::string& text);

signals:
    void tipIndexChanged();
    void dismissedChanged();

private:
    void persist();

    std::shared_ptr<PreferenceStore> preferences_;
    std::string websiteBase_;
    std::vector<Tip> tips_;
    ShopHandleSource shopHandleSource_;
    std::unique_ptr<TaskSlot> shopHandleTask_;
    int tipIndex_ = 0;
    bool dismissed_ = false;
};

}  // namespace kelvra
