#include "presentation/viewmodels/voice/voice_input_manager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <mutex>
#include <utility>

#include "presentation/tasks/progress_relay.h"
#include "presentation/tasks/timer_source.h"

namespace kelvra {

struct VoiceInputManager::Attempt {
    std::uint64_t session = 0;
    bool timedOut = false;  // GUI thread: the start timer ran out first

    std::mutex mutex;  // guards what follows, written by the worker when the start returns
    bool ownerGone = false;
    std::optional<VoiceHandle> handle;  // the session the start produced, until taken
    std::exception_ptr error;
};

namespace {

// Ends a session on the GUI thread from any thread: at once when already there, else queued to
// the application object.
void stopOnGuiThread(VoiceHandle handle) {
    if (!handle.stop) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return handle.stop();
    QMetaObject::invokeMethod(
        app, [stop = std::move(handle.stop)] { stop(); }, Qt::QueuedConnection);
}

}  // namespace

VoiceInputManager::VoiceInputManager(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      relay_(ProgressRelay::to(this)),
      startSlot_(deps_.pool),
      authorizationSlot_(deps_.pool) {
    if (!deps_.timers) {
        ownTimers_ = std::make_unique<QtTimerSource>();
        deps_.timers = ownTimers_.get();
    }
}

VoiceInputManager::~VoiceInputManager() {
    relay_->close();
    // A start still under way hands its session over to nobody: the worker stops it itself once
    // it sees the owner gone, or it already left it here.
    if (attempt_) {
        std::optional<VoiceHandle> left;
        {
            std::lock_guard lock(attempt_->mutex);
            attempt_->ownerGone = true;
            left = std::exchange(attempt_->handle, std::nullopt);
        }
        if (left && left->stop) left->stop();
    }
    if (handle_ && handle_->stop) handle_->stop();
}

bool VoiceInputManager::isSupported() const {
    return deps_.recognition && deps_.recognition->isSupported();
}

bool VoiceInputManager::isAvailable() const {
    return isSupported() && status_ != VoiceAuthorization::denied;
}

std::string VoiceInputManager::unavailableReason() const {
    if (isAvailable()) return {};
    std::string reason = deps_.recognition ? deps_.recognition->unavailableReason() : std::string();
    return reason.empty() ? kUnavailableText : reason;
}

void VoiceInputManager::toggle() {
    if (recording_ || starting_) return stop();
    if (status_ == VoiceAuthorization::notDetermined) {
        refreshAuthorization([this] { start(); });
        return;
    }
    start();
}

void VoiceInputManager::refreshAuthorization(std::function<void()> then) {
    if (!deps_.recognition) return;
    authorizationSlot_.start(
        this,
        [recognition = deps_.recognition](std::stop_token) { return recognition->requestAuthorization(); },
        [this, then = std::move(then)](TaskResult<VoiceAuthorization> result) {
            // A request that fails outright counts as refused: nothing starts on it.
            setStatus(result.ok() ? result.value() : VoiceAuthorization::denied);
            if (then) then();
        });
}

void VoiceInputManager::start() {
    if (!isSupported() || status_ != VoiceAuthorization::authorized || recording_ || starting_) return;
    // The one capture source: a start that stop() no longer shows is still under way.
    if (attempt_) return;
    setStarting(true);
    setLastError(std::nullopt);

    auto attempt = std::make_shared<Attempt>();
    attempt->session = ++session_;
    attempt_ = attempt;
    startTimer_ = deps_.timers->makeTimer(kStartTimeout, false, [attempt] { attempt->timedOut = true; });
    startTimer_->start();

    const std::uint64_t session = attempt->session;
    auto onPartial = [relay = relay_, session, self = this](std::string text) {
        relay->post([self, session, text = std::move(text)]() mutable {
            if (session == self->session_) self->setTranscript(std::move(text));
        });
    };
    startSlot_.start(
        this,
        [recognition = deps_.recognition, attempt,
         onPartial = std::move(onPartial)](std::stop_token) mutable {
            // The start always runs to its end; the stop token is not looked at.
            std::optional<VoiceHandle> handle;
            std::exception_ptr error;
            try {
                handle = recognition->start(std::move(onPartial));
            } catch (...) {
                error = std::current_exception();  // every failure shows the one message
            }
            std::lock_guard lock(attempt->mutex);
            if (attempt->ownerGone) {
                if (handle) stopOnGuiThread(std::move(*handle));
                return;
            }
            attempt->handle = std::move(handle);
            attempt->error = error;
        },
        [this, attempt](TaskResult<void>) { finishStart(attempt); });
}

void VoiceInputManager::finishStart(const std::shared_ptr<Attempt>& attempt) {
    std::optional<VoiceHandle> handle;
    std::exception_ptr error;
    {
        std::lock_guard lock(attempt->mutex);
        handle = std::exchange(attempt->handle, std::nullopt);
        error = attempt->error;
    }
    attempt_.reset();
    startTimer_.reset();
    if (attempt->timedOut || error || !handle) {
        // A session that came too late never becomes the running one.
        if (handle && handle->stop) handle->stop();
        setLastError(std::string(kStartFailureText));
    } else {
        handle_ = std::move(handle);
        setTranscript({});
        setRecording(true);
        stopTimer_ = deps_.timers->makeTimer(kMaxDuration, false, [this] { stop(); });
        stopTimer_->start();
    }
    setStarting(false);
}

void VoiceInputManager::stop() {
    if (handle_) {
        VoiceHandle ending = std::move(*handle_);
        handle_.reset();
        if (ending.stop) ending.stop();
    }
    stopTimer_.reset();
    setRecording(false);
    setStarting(false);
}

void VoiceInputManager::setStatus(VoiceAuthorization status) {
    if (status == status_) return;
    status_ = status;
    emit statusChanged();
}

void VoiceInputManager::setRecording(bool on) {
    if (on == recording_) return;
    recording_ = on;
    emit recordingChanged();
}

void VoiceInputManager::setStarting(bool on) {
    if (on == starting_) return;
    starting_ = on;
    emit startingChanged();
}

void VoiceInputManager::setTranscript(std::string text) {
    if (text == transcript_) return;
    transcript_ = std::move(text);
    emit transcribedTextChanged();
}

void VoiceInputManager::setLastError(std::optional<std::string> text) {
    if (text == lastError_) return;
    lastError_ = std::move(text);
    emit lastErrorChanged();
}

}  // namespace kelvra
