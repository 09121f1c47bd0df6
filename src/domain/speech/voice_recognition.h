#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace kelvra {

// The combined state of the speech and microphone permissions as the program sees it.
enum class VoiceAuthorization : std::uint8_t { notDetermined, denied, authorized };

// The state of one permission as the system reports it.
enum class PermissionState : std::uint8_t { notDetermined, denied, restricted, authorized };

// Both granted: authorized; either refused or restricted: denied; else notDetermined (a refusal
// outranks an unanswered question).
VoiceAuthorization combineAuthorization(PermissionState speech, PermissionState microphone);

// Why a dictation start failed. Carries no user text: the voice input manager shows one message
// for every case.
class VoiceError : public std::exception {
public:
    enum class Kind : std::uint8_t { notSupported, notAuthorized, notAvailable, startTimeout };
    explicit VoiceError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;
    friend bool operator==(const VoiceError& a, const VoiceError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

// One running dictation session. `stop` ends it (removes the feed, ends the audio, cancels the
// recognition and stops the capture, in that order); it is called on the GUI thread.
struct VoiceHandle {
    std::function<void()> stop;
};

// The recognizer behind dictation: one session at a time on one capture source.
class VoiceRecognition {
public:
    virtual ~VoiceRecognition() = default;

    // Whether a recognizer exists for the locale; dictation can be used only then.
    virtual bool isSupported() const = 0;
    // Why dictation cannot be used here (no recognizer, no input), as a sentence for the user;
    // empty while nothing stands in its way, or when the recognizer cannot tell.
    virtual std::string unavailableReason() const { return {}; }
    // The current permissions, combined; never asks the user. Any thread.
    virtual VoiceAuthorization authorizationStatus() const = 0;
    // Asks for both permissions: authorized or denied, never notDetermined. May block; called off
    // the GUI thread.
    virtual VoiceAuthorization requestAuthorization() = 0;
    // Starts one session on the calling (worker) thread. `onPartial` gets the whole text
    // recognised so far in this session, from any thread. Throws VoiceError (notSupported,
    // notAuthorized or notAvailable) only.
    virtual VoiceHandle start(std::function<void(std::string)> onPartial) = 0;
};

}  // namespace kelvra
