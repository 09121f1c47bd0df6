#pragma once

// The one model of dictation, observed by every microphone button. Lives on the GUI thread.
//
// A start runs the recognizer's start on a worker and races it against a 5 s timer; the start
// always runs to its end, and a start that outlasts the timer counts as failed once it has
// returned (its session, if any, is stopped at once and never becomes the running one). Every
// session ends after at most 60 s. While a start is under way, also after stop() cleared the
// starting state, no other start begins: the recognizer has one capture source. The manager
// owns the running session; destroying it stops the session, and a session that a start hands
// over after the manager is gone is stopped too. Partial transcripts come from the recognizer's
// threads and are applied on the GUI thread, each replacing the whole text; they are dropped once
// the manager is gone.

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "domain/speech/voice_recognition.h"
#include "presentation/tasks/task_slot.h"

class QThreadPool;

namespace kelvra {

class ProgressRelay;
class ShellTimer;
class TimerSource;

class VoiceInputManager : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kStartFailureText =
        "Voice input couldn't start. Check microphone access and dictation in System Settings.";
    static constexpr const char* kUnavailableText = "Voice input is not available on this computer.";
    static constexpr std::chrono::seconds kMaxDuration{60};
    static constexpr std::chrono::seconds kStartTimeout{5};

    struct Dependencies {
        std::shared_ptr<VoiceRecognition> recognition;
        TimerSource* timers = nullptr;  // none: timers on the GUI thread's event loop
        QThreadPool* pool = nullptr;    // none: the global pool
    };
    explicit VoiceInputManager(Dependencies dependencies, QObject* parent = nullptr);
    ~VoiceInputManager() override;

    // The microphone button's action: stops a running or starting session; else asks for the
    // permissions first when they were never answered, then starts.
    void toggle();
    // Starts a session when dictation is supported, authorized, and nothing is starting or
    // running (nor a start still under way); otherwise nothing, silently.
    void start();
    // Ends the running session (the transcript stays), or clears the starting state; a start
    // still under way runs on and ends as any start does.
    void stop();
    // Asks for the permissions on a worker and keeps the answer in `status`; `then` runs on the
    // GUI thread afterwards.
    void refreshAuthorization(std::function<void()> then = {});

    bool isSupported() const;
    // Whether dictation can be used here: supported and not refused.
    bool isAvailable() const;
    // Why it cannot, as a sentence for the user (the recognizer's, else a general one); empty
    // while it can.
    std::string unavailableReason() const;
    bool isRecording() const { return recording_; }
    bool isStarting() const { return starting_; }
    const std::string& transcribedText() const { return transcript_; }
    VoiceAuthorization status() const { return status_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    // Written once by the start-up task, and by refreshAuthorization().
    void setStatus(VoiceAuthorization status);

signals:
    void recordingChanged();
    void startingChanged();
    void transcribedTextChanged();
    void statusChanged();
    void lastErrorChanged();

private:
    // One start: where the worker leaves its outcome, shared with the manager.
    struct Attempt;

    void finishStart(const std::shared_ptr<Attempt>& attempt);
    void setRecording(bool on);
    void setStarting(bool on);
    void setTranscript(std::string text);
    void setLastError(std::optional<std::string> text);

    Dependencies deps_;
    std::unique_ptr<TimerSource> ownTimers_;
    std::shared_ptr<ProgressRelay> relay_;
    TaskSlot startSlot_;
    TaskSlot authorizationSlot_;
    std::shared_ptr<Attempt> attempt_;  // the start under way; none between starts
    std::unique_ptr<ShellTimer> startTimer_;
    std::unique_ptr<ShellTimer> stopTimer_;
    std::optional<VoiceHandle> handle_;
    std::uint64_t session_ = 0;  // the newest start; partials of older ones are dropped

    bool recording_ = false;
    bool starting_ = false;
    std::string transcript_;
    VoiceAuthorization status_ = VoiceAuthorization::notDetermined;
    std::optional<std::string> lastError_;
};

}  // namespace kelvra
