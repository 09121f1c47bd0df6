#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "domain/entities/enums.h"
#include "domain/repositories/generation_observer.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

class ShellTimer;
class TimerSource;

// The short confirmation after a generation finished: at most one toast at a time, its message
// chosen by the kind of generation, rapid repeats of one kind folded into one toast with a
// count, and the toast gone five seconds after it appeared. The toast panel draws `current`.
//
// The generation use cases report to it as their GenerationObserver, from any thread: a report
// from another thread is carried to the centre's thread and handled there in order. Everything
// else is called on the centre's (the GUI) thread. The container makes one for the whole run
// and keeps it until the application ends; release the last reference on the GUI thread.
class ToastCenter : public QObject, public GenerationObserver {
    Q_OBJECT
public:
    struct Item {
        Uuid id;  // fresh for every toast
        QString message;
        int count = 1;  // how many generations of the same kind this toast stands for
        std::optional<double> costUsd;

        friend bool operator==(const Item&, const Item&) = default;
    };

    // How long a toast stays, and how close a success must follow the previous one of its kind
    // to be counted with it.
    static constexpr std::chrono::milliseconds kDismissDelay{5000};
    static constexpr std::chrono::milliseconds kRepeatWindow{300};

    // The run's clocks: the system's monotonic clock and a QTimer.
    explicit ToastCenter(QObject* parent = nullptr);
    // `clock` (its monotonic time) measures the repeat window and must outlive the centre;
    // `timers` makes the dismissal timer (at construction only).
    ToastCenter(const TimeSource& clock, TimerSource& timers, QObject* parent = nullptr);
    ~ToastCenter() override;

    // The message of a kind of generation ("Board created", "Concept updated", …).
    static QString message(GenerationMode mode);

    // The toast on screen, or nothing.
    const std::optional<Item>& current() const { return current_; }

    // Asked before every toast; the container ties it to the user's setting. Initially always
    // true. Switching it off stops the next toast and leaves one on screen to its timer.
    const std::function<bool()>& showToastsEnabled() const { return showToastsEnabled_; }
    void setShowToastsEnabled(std::function<bool()> enabled);

    // A generation of `mode` finished, with its cost when known. Safe from any thread.
    void succeeded(GenerationMode mode, std::optional<double> costUsd) override;
    // An expansion added nothing: "No new concepts". Safe from any thread.
    void noNewConcepts() override;
    static constexpr const char* kNoNewConcepts = "No new concepts";

    // A command's one-line result (an export, an import, a restore) as a toast of its own, never
    // counted with a generation's. GUI thread only.
    void announce(const QString& message);

    // Removes the toast on screen at once (nothing shown: nothing changes, nobody is told).
    void dismiss();

signals:
    // `current` changed (never for "nothing" replaced by "nothing").
    void currentChanged();
    // The switch was replaced (every assignment).
    void showToastsEnabledChanged();

private:
    void show(GenerationMode mode, std::optional<double> costUsd);
    void showNothingNew();
    void setCurrent(std::optional<Item> item);
    void scheduleDismiss(const Item& item);
    void dismissalDue();

    const TimeSource& clock_;
    std::unique_ptr<ShellTimer> timer_;
    Uuid dismissing_;  // the toast the pending dismissal is for
    std::optional<Item> current_;
    std::function<bool()> showToastsEnabled_ = [] { return true; };
    std::optional<GenerationMode> lastMode_;
    std::optional<MonotonicTime> lastFire_;
};

}  // namespace kelvra
