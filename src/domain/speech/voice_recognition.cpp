/*
 * Reduces the speech and microphone permission states to one answer, and gives each kind of voice
 * failure a fixed text.
 */
#include "domain/speech/voice_recognition.h"

namespace kelvra {

VoiceAuthorization combineAuthorization(PermissionState speech, PermissionState microphone) {
    if (speech == PermissionState::authorized && microphone == PermissionState::authorized) {
        return VoiceAuthorization::authorized;
    }
    const auto refused = [](PermissionState s) {
        return s == PermissionState::denied || s == PermissionState::restricted;
    };
    // Speech denied with the microphone still notDetermined gives denied here; the return below
    // gets only pairs with an unanswered side and no refusal.
    if (refused(speech) || refused(microphone)) return VoiceAuthorization::denied;
    return VoiceAuthorization::notDetermined;
}

const char* VoiceError::what() const noexcept {
    // Each text is a literal, so the pointer stays valid after the exception is destroyed.
    switch (kind_) {
        case Kind::notSupported:
            return "no speech recognizer for the locale";
        case Kind::notAuthorized:
            return "speech recognition is not authorized";
        case Kind::notAvailable:
            return "no usable audio input";
        case Kind::startTimeout:
            return "the start took too long";
    }
    // Reached only when kind_ holds none of the four enumerators.
    return "voice input failed";
}

}  // namespace kelvra
