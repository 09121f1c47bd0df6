#include "presentation/viewmodels/community/notification_manager.h"

#include <algorithm>
#include <utility>

#include "domain/repositories/notification_service.h"
#include "presentation/tasks/timer_source.h"

namespace kelvra {

NotificationManager::NotificationManager(Dependencies dependencies, QObject* parent)
    : NotificationPolling(parent),
      service_(std::move(dependencies.service)),
      isLoggedIn_(std::move(dependencies.isLoggedIn)),
      timers_(dependencies.timers),
      work_(dependencies.pool) {}

NotificationManager::~NotificationManager() = default;

// ---- state

void NotificationManager::setItems(std::vector<NotificationItem> items) {
    if (items == items_) return;
    items_ = std::move(items);
    emit itemsChanged();
}

void NotificationManager::setUnreadCount(std::int64_t count) {
    if (count == unreadCount_) return;
    unreadCount_ = count;
    emit unreadCountChanged();
}

void NotificationManager::setLoading(bool loading) {
    if (loading == loading_) return;
    loading_ = loading;
    emit loadingChanged();
}

bool NotificationManager::isAvailable() const {
    return isLoggedIn_ && isLoggedIn_();
}

void NotificationManager::applyPage(NotificationPage page) {
    // The list first, then the count: whoever watches the count sees the list it belongs to.
    setItems(std::move(page.items));
    setUnreadCount(page.unreadCount);
}

// ---- polling

void NotificationManager::startPolling() {
    if (pollTimer_ || !isAvailable()) return;
    const std::uint64_t loop = ++pollLoop_;
    pollTimer_ = timers_.makeTimer(kPollInterval, /*repeating=*/false, [this, loop] { pollRound(loop); });
    pollTimer_->start();
}

void NotificationManager::stopPolling() {
    ++pollLoop_;
    pollTimer_.reset();
}

void NotificationManager::pollRound(std::uint64_t loop) {
    if (loop != pollLoop_) return;
    if (!isAvailable()) {
        stopPolling();  // nobody is signed in any more: the loop ends until the next startPolling()
        return;
    }
    // The next period starts when this round's reload has ended, never while it runs.
    refresh([this, loop] {
        if (loop == pollLoop_ && pollTimer_) pollTimer_->start();
    });
}

// ---- reloads

void NotificationManager::fetchFirstPage(std::function<void()> after) {
    const std::uint64_t generation = generation_;
    work_.start(
        this,
        [service = service_](std::stop_token stop) { return service->fetch(1, kPageSize, std::move(stop)); },
        [this, generation, after = std::move(after)](TaskResult<NotificationPage> result) {
            // A failed fetch is dropped on purpose (the shown state stays until a later reload
            // succeeds); a page of a previous account is never shown under the current one.
            if (result.ok() && generation == generation_) applyPage(std::move(result).value());
            after();
        });
}

void NotificationManager::load(Done done) {
    setLoading(items_.empty());
    fetchFirstPage([this, done = std::move(done)] {
        setLoading(false);
        if (done) done();
    });
}

void NotificationManager::refresh(Done done) {
    if (!isAvailable()) {
        if (done) done();
        return;
    }
    fetchFirstPage([done = std::move(done)] {
        if (done) done();
    });
}

void NotificationManager::refreshOnActivation(Done done) {
    refresh(std::move(done));
}

void NotificationManager::refreshForAccountSwitch(Done done) {
    // Whatever was asked for the previous account no longer counts, signed in or not.
    ++generation_;
    if (!isAvailable()) {
        if (done) done();
        return;
    }
    fetchFirstPage([this, done = std::move(done)] {
        // The period starts again from now, for the new account.
        stopPolling();
        startPolling();
        if (done) done();
    });
}

// ---- actions

void NotificationManager::act(std::function<void(NotificationService&, std::stop_token)> call,
                              std::function<void()> local, Done done) {
    const std::uint64_t generation = generation_;
    work_.start(
        this,
        [service = service_, call = std::move(call)](std::stop_token stop) {
            call(*service, std::move(stop));
        },
        [this, generation, local = std::move(local), done = std::move(done)](const TaskResult<void>&) {
            // The server's refusal is dropped on purpose: the local rule applies all the same, and
            // the next reload brings back what the server kept.
            if (generation == generation_) local();
            if (done) done();
        });
}

void NotificationManager::markRead(const Uuid& id, Done done) {
    act([id](NotificationService& service, std::stop_token stop) { service.markRead(id, std::move(stop)); },
        [this, id] {
            auto found = std::find_if(items_.begin(), items_.end(),
                                      [&](const NotificationItem& n) { return n.id == id; });
            if (found == items_.end() || found->isRead) return;
            std::vector<NotificationItem> items = items_;
            items[static_cast<std::size_t>(found - items_.begin())].isRead = true;
            setItems(std::move(items));
            setUnreadCount(unreadCount_ <= 0 ? 0 : unreadCount_ - 1);
        },
        std::move(done));
}

void NotificationManager::markAllRead(Done done) {
    const bool anyUnread =
        std::any_of(items_.begin(), items_.end(), [](const NotificationItem& n) { return !n.isRead; });
    if (unreadCount_ <= 0 && !anyUnread) {
        if (done) done();
        return;
    }
    act([](NotificationService& service, std::stop_token stop) { service.markAllRead(std::move(stop)); },
        [this] {
            std::vector<NotificationItem> items = items_;
            for (auto& n : items) n.isRead = true;
            setItems(std::move(items));
            setUnreadCount(0);
        },
        std::move(done));
}

void NotificationManager::clearAll(Done done) {
    act([](NotificationService& service, std::stop_token stop) { service.clearAll(std::move(stop)); },
        [this] {
            setItems({});
            setUnreadCount(0);
        },
        std::move(done));
}

}  // namespace kelvra
