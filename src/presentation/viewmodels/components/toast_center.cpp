/*
 * Shows one toast at a time and takes it away when its timer fires. Reports are first brought to
 * the object's own thread, then checked against the enabled switch, turned into an Item with a
 * fresh id, made current and given a restarted timer. lastMode_ and lastFire_ carry the memory
 * that lets quick repeats of one kind be counted together.
 */
#include "presentation/viewmodels/components/toast_center.h"

#include <QThread>
#include <utility>

#include "presentation/tasks/timer_source.h"

namespace kelvra {

namespace {

// Built on first use and shared by every centre made with the default constructor.
TimerSource& qtTimers() {
    static QtTimerSource timers;
    return timers;
}

}  // namespace

ToastCenter::ToastCenter(QObject* parent) : ToastCenter(SystemTimeSource::shared(), qtTimers(), parent) {}

ToastCenter::ToastCenter(const TimeSource& clock, TimerSource& timers, QObject* parent)
    : QObject(parent),
      clock_(clock),
      timer_(timers.makeTimer(kDismissDelay, false, [this] { dismissalDue(); })) {}

ToastCenter::~ToastCenter() = default;

QString ToastCenter::message(GenerationMode mode) {
    switch (mode) {
        case GenerationMode::root:
            return QStringLiteral("Board created");
        case GenerationMode::expansion:
            return QStringLiteral("Concept updated");
        case GenerationMode::chat:
            return QStringLiteral("Reply received");
        case GenerationMode::quote:
            return QStringLiteral("Concept added");
        case GenerationMode::quiz:
            return QStringLiteral("Quiz ready");
        case GenerationMode::teachRoot:
        case GenerationMode::teachExpansion:
            return QStringLiteral("Concepts created");
    }
    // Reached only for a value outside the listed modes. With no default label, compilers can warn
    // when a new mode is not handled.
    return {};
}

void ToastCenter::setShowToastsEnabled(std::function<bool()> enabled) {
    // An empty function is replaced by one returning true, because calling an empty std::function
    // throws.
    showToastsEnabled_ = enabled ? std::move(enabled) : [] { return true; };
    emit showToastsEnabledChanged();
}

void ToastCenter::succeeded(GenerationMode mode, std::optional<double> costUsd) {
    if (QThread::currentThread() == thread()) return show(mode, costUsd);
    // Posted to the centre's thread; dropped with the centre should it be gone by then.
    QMetaObject::invokeMethod(
        this, [this, mode, costUsd] { show(mode, costUsd); }, Qt::QueuedConnection);
}

void ToastCenter::noNewConcepts() {
    if (QThread::currentThread() == thread()) return showNothingNew();
    QMetaObject::invokeMethod(
        this, [this] { showNothingNew(); }, Qt::QueuedConnection);
}

void ToastCenter::announce(const QString& message) {
    if (!showToastsEnabled_()) return;
    Item item{Uuid::random(), message, 1, std::nullopt};
    setCurrent(item);
    // Forgetting the last success makes the next one start at a count of 1.
    lastMode_.reset();
    lastFire_.reset();
    scheduleDismiss(item);
}

void ToastCenter::showNothingNew() {
    if (!showToastsEnabled_()) return;
    Item item{Uuid::random(), QString::fromLatin1(kNoNewConcepts), 1, std::nullopt};
    setCurrent(item);
    // Never counted together with a success.
    lastMode_.reset();
    lastFire_.reset();
    scheduleDismiss(item);
}

void ToastCenter::show(GenerationMode mode, std::optional<double> costUsd) {
    if (!showToastsEnabled_()) return;
    const MonotonicTime now = clock_.monotonicNow();
    int count = 1;
    // The window slides, as each success is measured from the one before. Chat successes at 0, 200
    // and 450 ms count 1, 2 and 3; one at 750 ms is exactly 300 ms later, so it starts again at 1.
    // A toast dismissed in between also restarts the count.
    if (lastMode_ == mode && lastFire_ && now - *lastFire_ < kRepeatWindow)
        count = current_ ? current_->count + 1 : 1;
    // A repeat is a new item with a new id and the newest cost; costs are not added up.
    Item item{Uuid::random(), message(mode), count, costUsd};
    setCurrent(item);
    lastMode_ = mode;
    lastFire_ = now;
    scheduleDismiss(item);
}

void ToastCenter::scheduleDismiss(const Item& item) {
    // Starting again replaces the pending dismissal: only the newest toast's timer runs.
    dismissing_ = item.id;
    timer_->start();
}

void ToastCenter::dismissalDue() {
    // The id check keeps a dismissal meant for an earlier toast from removing a newer one.
    if (current_ && current_->id == dismissing_) setCurrent(std::nullopt);
}

void ToastCenter::dismiss() {
    timer_->stop();
    setCurrent(std::nullopt);
}

void ToastCenter::setCurrent(std::optional<Item> item) {
    if (current_ == item) return;
    current_ = std::move(item);
    emit currentChanged();
}

}  // namespace kelvra
